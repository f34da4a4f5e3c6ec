"""Gallery page of the plot numerics: a density histogram, a 2D histogram and a hexbin of one
million correlated points, a kernel density curve, contour lines and filled contours of a
two-peak field with a saddle, and a 3D scatter seen by two cameras.

Every bin, hexagon and contour band is a filled path, colours come from the module's colormap
tables, and axes carry tick marks and labels from nice_ticks, axis labels and a title
(gallery_axes).

    python examples/gallery_numerics.py out/gallery
"""

import math
import pathlib

import numpy as np

import _kestrine_core as core
from gallery_axes import PageMap, label_axes
from gallery_files import run_alone, write_pages

DPI = 144.0
INK = (40, 40, 48, 255)
GRID = (225, 225, 232, 255)
BACKGROUND = (255, 255, 255, 255)
BAR = (76, 114, 176, 255)
CURVE = (221, 132, 82, 255)
TICK_LENGTH = 4.0
PALETTE = core.categorical_palette("tab10")


def rgba(rgb, alpha=255):
    return (rgb[0], rgb[1], rgb[2], alpha)


class Axes(PageMap):
    """Maps data coordinates into a plot rectangle of a scene (page y grows downward)."""

    def __init__(self, scene, rect, xlim, ylim):
        super().__init__(rect, xlim, ylim)
        self.scene = scene

    def point(self, x, y):
        return (self.page_x(x), self.page_y(y))

    def box(self, x0, y0, x1, y1, fill, bleed=0.0):
        """A filled data rectangle; `bleed` points on every side hide the seams that
        anti-aliasing leaves between abutting cells."""
        p0, p1 = self.point(x0, y0), self.point(x1, y1)
        p0 = (p0[0] - bleed, p0[1] + bleed)
        p1 = (p1[0] + bleed, p1[1] - bleed)
        self.scene.add_path([p0, (p1[0], p0[1]), p1, (p0[0], p1[1])], fill_color=fill, close=True)

    def begin_clip(self):
        self.scene.begin_group(1, 0, 0, 1, 0, 0, clip=(self.x, self.y, self.w, self.h))

    def frame(self, xlabel="", ylabel="", title=""):
        """Ticks along the bottom and left edges, then the outline, then the labels."""
        xticks, yticks = core.nice_ticks(*self.xlim), core.nice_ticks(*self.ylim)
        for value, _ in xticks:
            x = self.page_x(value)
            if self.x - 0.01 <= x <= self.x + self.w + 0.01:
                self.scene.add_path([(x, self.y + self.h), (x, self.y + self.h + TICK_LENGTH)],
                                    stroke_color=INK, stroke_width=0.8)
        for value, _ in yticks:
            y = self.page_y(value)
            if self.y - 0.01 <= y <= self.y + self.h + 0.01:
                self.scene.add_path([(self.x - TICK_LENGTH, y), (self.x, y)], stroke_color=INK,
                                    stroke_width=0.8)
        self.scene.add_path([(self.x, self.y), (self.x + self.w, self.y),
                             (self.x + self.w, self.y + self.h), (self.x, self.y + self.h)],
                            stroke_color=INK, stroke_width=1.0, close=True)
        label_axes(self.scene, (self.x, self.y, self.w, self.h), xticks, yticks, self.page_x, self.page_y,
                   xlabel, ylabel, title)


def new_scene(width, height):
    scene = core.Scene(width, height)
    scene.add_path([(0, 0), (width, 0), (width, height), (0, height)], fill_color=BACKGROUND,
                   close=True)
    return scene


def ramp(name):
    """A function from [0, 1] to an opaque colour of the named colormap."""
    table = core.colormap_table(name)

    def colour(t):
        k = min(max(int(t * 255.0 + 0.5), 0), 255)
        return rgba(table[k])

    return colour


def padded(extent, fraction=0.05):
    lo, hi = extent
    pad = (hi - lo) * fraction
    return (lo - pad, hi + pad)


# --- figures --------------------------------------------------------------------------------

def density_histogram(rng):
    samples = np.concatenate([rng.normal(-1.2, 0.6, 60_000), rng.normal(1.5, 1.0, 90_000)])
    edges, density = core.histogram(samples, 60, density=True)
    scene = new_scene(420, 280)
    ax = Axes(scene, (40, 20, 360, 230), (edges[0], edges[-1]), (0.0, max(density) * 1.08))
    ax.begin_clip()
    for k, d in enumerate(density):
        ax.box(edges[k], 0.0, edges[k + 1], d, BAR)
    # the mixture's true density, for comparison
    xs = np.linspace(edges[0], edges[-1], 400)
    pdf = (0.4 * np.exp(-0.5 * ((xs + 1.2) / 0.6) ** 2) / (0.6 * math.sqrt(2 * math.pi))
           + 0.6 * np.exp(-0.5 * ((xs - 1.5) / 1.0) ** 2) / math.sqrt(2 * math.pi))
    scene.add_path([ax.point(x, y) for x, y in zip(xs, pdf)], stroke_color=CURVE, stroke_width=2.0)
    scene.end_group()
    ax.frame("value", "density", "Histogram with density=True")
    return scene


def correlated_points(rng, n=1_000_000):
    x = rng.normal(size=n)
    y = 0.7 * x + 0.55 * rng.normal(size=n) + 0.25 * x * x
    return x, y


def hist2d_figure(x, y):
    nx, ny = 70, 60
    (xlo, xhi), (ylo, yhi) = (-3.5, 3.5), (-3.0, 4.0)
    counts = core.hist2d(x, y, nx, ny, xlo, xhi, ylo, yhi)
    peak = math.log1p(max(counts))
    colour = ramp("viridis")
    scene = new_scene(420, 380)
    ax = Axes(scene, (40, 20, 360, 330), (xlo, xhi), (ylo, yhi))
    ax.begin_clip()
    ax.box(xlo, ylo, xhi, yhi, colour(0.0))
    wx, wy = (xhi - xlo) / nx, (yhi - ylo) / ny
    for iy in range(ny):
        for ix in range(nx):
            c = counts[ix + nx * iy]
            if c > 0:
                ax.box(xlo + ix * wx, ylo + iy * wy, xlo + (ix + 1) * wx, ylo + (iy + 1) * wy,
                       colour(math.log1p(c) / peak), bleed=0.3)
    scene.end_group()
    ax.frame("x", "y", "2D histogram of a million points")
    return scene


def hexbin_figure(x, y):
    (xlo, xhi), (ylo, yhi) = (-3.5, 3.5), (-3.0, 4.0)
    cells, sx, sy = core.hexbin(x, y, 40, xlo, xhi, ylo, yhi)
    peak = math.log1p(max(c for _, _, c in cells))
    colour = ramp("magma")
    # The cell of either lattice under the hexbin metric: a hexagon with vertical sides of
    # half-width sx / 2, its top and bottom vertices sy / 3 from the centre.
    offsets = [(0.5 * sx, -sy / 6), (0.5 * sx, sy / 6), (0.0, sy / 3), (-0.5 * sx, sy / 6),
               (-0.5 * sx, -sy / 6), (0.0, -sy / 3)]
    scene = new_scene(420, 380)
    ax = Axes(scene, (40, 20, 360, 330), (xlo, xhi), (ylo, yhi))
    ax.begin_clip()
    for cx, cy, c in cells:
        if c > 0:
            scene.add_path([ax.point(cx + dx, cy + dy) for dx, dy in offsets],
                           fill_color=colour(0.15 + 0.85 * math.log1p(c) / peak), close=True)
    scene.end_group()
    ax.frame("x", "y", "Hexbin of the same points")
    return scene


def kde_figure(rng):
    samples = np.concatenate([rng.normal(-1.0, 0.5, 700), rng.normal(1.2, 0.8, 1300)])
    grid = np.linspace(-3.5, 4.5, 500)
    scene = new_scene(420, 280)
    densities = {h: core.gaussian_kde(samples.tolist(), grid.tolist(), h) for h in (0.0, 0.1, 0.6)}
    top = max(max(d) for d in densities.values()) * 1.1
    ax = Axes(scene, (40, 20, 360, 220), (grid[0], grid[-1]), (0.0, top))
    ax.begin_clip()
    # rug of 300 of the samples
    for s in rng.choice(samples, 300, replace=False):
        scene.add_path([ax.point(s, 0.0), (ax.page_x(s), ax.page_y(0.0) - 6)], stroke_color=GRID,
                       stroke_width=0.6)
    for k, (h, density) in enumerate(densities.items()):
        width = 2.4 if h == 0.0 else 1.2  # the automatic bandwidth stands out
        scene.add_path([ax.point(g, d) for g, d in zip(grid, density)],
                       stroke_color=rgba(PALETTE[k]), stroke_width=width)
    scene.end_group()
    ax.frame("x", r"density $\hat{f}_h(x)$",
             r"Gaussian KDE $\hat{f}_h(x) = \frac{1}{nh}\sum_i K\left(\frac{x - x_i}{h}\right)$")
    return scene


def two_peak_field(w, h):
    """Two Gaussian peaks with a saddle between them, plus a gentle tilt, on [-3, 3] x [-2, 2]."""
    x = np.linspace(-3, 3, w)[None, :]
    y = np.linspace(-2, 2, h)[:, None]
    z = (np.exp(-((x - 1.1) ** 2 + 1.5 * y ** 2)) + 0.8 * np.exp(-((x + 1.2) ** 2 + (y - 0.3) ** 2))
         + 0.05 * x)
    return z


def field_axes(scene, w, h):
    # grid coordinates: column 0..w-1 left to right, row 0 at the bottom of the plot
    return Axes(scene, (40, 20, 420, 280), (0.0, w - 1.0), (0.0, h - 1.0))


def contour_figure():
    w, h = 181, 121
    z = two_peak_field(w, h)
    levels = np.linspace(-0.1, 1.0, 12)
    records = core.contour_lines(z.ravel(), w, h, levels)
    colour = ramp("viridis")
    scene = new_scene(500, 330)
    ax = field_axes(scene, w, h)
    ax.begin_clip()
    for level, closed, points in records:
        scene.add_path([ax.point(x, y) for x, y in points], close=closed,
                       stroke_color=colour(level / (len(levels) - 1)), stroke_width=1.4)
    scene.end_group()
    ax.frame("column", "row", "Contour lines")
    return scene


def filled_contour_figure():
    """The RGBA raster of contourf_image, drawn as one rectangle per run of equal pixels."""
    w, h = 91, 61
    upsample = 3
    z = two_peak_field(w, h)
    edges = np.linspace(-0.15, 1.25, 9)
    colour = ramp("cividis")
    lut = b"".join(bytes(colour(k / (len(edges) - 2))) for k in range(len(edges) - 1))
    rgba_bytes, width, height = core.contourf_image(z.ravel(), w, h, edges, lut, upsample)
    pixels = np.frombuffer(rgba_bytes, np.uint8).reshape(height, width, 4)

    scene = new_scene(500, 330)
    ax = field_axes(scene, w, h)
    ax.begin_clip()
    step = 1.0 / upsample  # pixel size in grid units; pixel centres sit on grid coordinates
    for r in range(height):
        gy = (height - 1 - r) * step  # row 0 of the image is the field's last row
        row = pixels[r]
        start = 0
        for s in range(1, width + 1):
            if s == width or not np.array_equal(row[s], row[start]):
                if row[start][3]:
                    ax.box((start - 0.5) * step, gy - 0.5 * step, (s - 0.5) * step,
                           gy + 0.5 * step, tuple(int(c) for c in row[start]), bleed=0.3)
                start = s
    for level, closed, points in core.contour_lines(z.ravel(), w, h, edges[1:-1]):
        scene.add_path([ax.point(x, y) for x, y in points], close=closed, stroke_color=INK,
                       stroke_width=0.6)
    scene.end_group()
    ax.frame("column", "row", "Filled contours")
    return scene


def scatter3d_figure(rng):
    n = 600
    t = rng.uniform(0, 4 * math.pi, n)
    xs = np.cos(t) * (1 + 0.1 * rng.normal(size=n))
    ys = np.sin(t) * (1 + 0.1 * rng.normal(size=n))
    zs = t / (4 * math.pi) + 0.05 * rng.normal(size=n)
    (xmin, xmax), (ymin, ymax), (zmin, zmax) = (core.data_range(a) for a in (xs, ys, zs))
    colour = ramp("plasma")
    corners = [(a, b, c) for a in (xmin, xmax) for b in (ymin, ymax) for c in (zmin, zmax)]
    cube_edges = [(i, j) for i in range(8) for j in range(i + 1, 8) if bin(i ^ j).count("1") == 1]

    scene = new_scene(640, 320)
    for panel, (elev, azim) in enumerate([(25.0, -60.0), (60.0, 30.0)]):
        left, top, size = 20 + panel * 320, 10, 300
        min_x, max_x, min_y, max_y = core.cube_screen_bbox(elev, azim)
        scale = 0.9 * size / max(max_x - min_x, max_y - min_y)
        view = (elev, azim, xmin, xmax - xmin, ymin, ymax - ymin, zmin, zmax - zmin,
                left + size / 2, top + size / 2, (min_x + max_x) / 2, (min_y + max_y) / 2, scale)
        cx, cy, _ = core.project3d([c[0] for c in corners], [c[1] for c in corners],
                                   [c[2] for c in corners], *view)
        for i, j in cube_edges:
            scene.add_path([(cx[i], cy[i]), (cx[j], cy[j])], stroke_color=GRID, stroke_width=1.0)
        px, py, depth = core.project3d(xs, ys, zs, *view)
        near, far = max(depth), min(depth)
        # painter's order: far points first; nearer points are larger
        for k in sorted(range(n), key=lambda k: depth[k]):
            nearness = (depth[k] - far) / (near - far)
            r = 1.5 + 2.0 * nearness
            diamond = [(px[k], py[k] - r), (px[k] + r, py[k]), (px[k], py[k] + r), (px[k] - r, py[k])]
            scene.add_path(diamond, fill_color=colour((zs[k] - zmin) / (zmax - zmin)), stroke_color=INK,
                           stroke_width=0.3, close=True)
    return scene


def figures(out_dir: pathlib.Path) -> list[tuple[str, str]]:
    rng = np.random.default_rng(2024)
    x, y = correlated_points(rng)
    pages = [
        ("Histogram with density=True over a two-component mixture, with its true density",
         "numerics_histogram.png", lambda: density_histogram(rng)),
        ("2D histogram of 1,000,000 correlated points (70 x 60 bins, log colour)",
         "numerics_hist2d.png", lambda: hist2d_figure(x, y)),
        ("Hexbin of the same 1,000,000 points (gridsize 40, log colour)",
         "numerics_hexbin.png", lambda: hexbin_figure(x, y)),
        ("Gaussian KDE: automatic bandwidth (thick), 0.1 and 0.6, over a rug of samples",
         "numerics_kde.png", lambda: kde_figure(rng)),
        ("Contour lines of a two-peak field with a saddle (12 levels)",
         "numerics_contour.png", contour_figure),
        ("Filled contours from contourf_image (upsampled 3x) with their contour lines",
         "numerics_contourf.png", filled_contour_figure),
        ("3D scatter of a noisy helix at elev 25 / azim -60 and elev 60 / azim 30",
         "numerics_scatter3d.png", lambda: scatter3d_figure(rng)),
    ]
    return write_pages(out_dir, pages, DPI)


if __name__ == "__main__":
    run_alone(figures)
