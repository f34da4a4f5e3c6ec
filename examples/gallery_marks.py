"""Gallery page of data marks drawn from raw arrays: a million-point line on log and symlog axes
with a gap, a confidence band, a 100,000-point scatter with per-point colours and edges, and a
sheet of every marker code.

Axes carry tick marks with labels, axis labels and a title (gallery_axes).

    python examples/gallery_marks.py out/gallery
"""

import contextlib
import math
import pathlib

import numpy as np

import _kestrine_core as core
from gallery_axes import PageMap, label_axes
from gallery_files import run_alone, write_pages

DPI = 144.0
INK = (40, 40, 48, 255)
GRID = (228, 228, 235, 255)
BACKGROUND = (255, 255, 255, 255)
PALETTE = [tuple(c) + (255,) for c in core.categorical_palette("tab10")]
TICK = 4.0


class Axes(PageMap):
    """A plot rectangle of a scene with an x and a y scale."""

    def __init__(self, scene, rect, xlim, ylim, x_scale="linear", y_scale="linear"):
        super().__init__(rect, xlim, ylim, x_scale, y_scale)
        self.scene = scene

    @property
    def scales(self):
        return {"x_scale": self.x_scale, "y_scale": self.y_scale}

    def begin_clip(self):
        self.scene.begin_group(1, 0, 0, 1, 0, 0, clip=(self.x, self.y, self.w, self.h))

    def grid(self, yticks):
        """Horizontal grid lines at the given data values, under the data."""
        for value in yticks:
            y = self.page_y(value)
            self.scene.add_path([(self.x, y), (self.x + self.w, y)], stroke_color=GRID,
                                stroke_width=0.6)

    def frame(self, xticks, yticks, minor_yticks=(), ytick_label="{:g}".format, **labels):
        """Tick marks at the given data values, then the outline, then the labels (y tick
        labels from ytick_label, xlabel, ylabel and title as keywords)."""
        bottom = self.y + self.h
        for value in yticks:
            y = self.page_y(value)
            self.scene.add_path([(self.x - TICK, y), (self.x, y)], stroke_color=INK,
                                stroke_width=0.8)
        for value in minor_yticks:
            y = self.page_y(value)
            self.scene.add_path([(self.x - TICK / 2, y), (self.x, y)], stroke_color=INK,
                                stroke_width=0.6)
        for value in xticks:
            x = self.page_x(value)
            self.scene.add_path([(x, bottom), (x, bottom + TICK)], stroke_color=INK,
                                stroke_width=0.8)
        self.scene.add_path([(self.x, self.y), (self.x + self.w, self.y),
                             (self.x + self.w, bottom), (self.x, bottom)],
                            stroke_color=INK, stroke_width=1.0, close=True)
        label_axes(self.scene, (self.x, self.y, self.w, self.h),
                   [(v, f"{v:g}") for v in xticks], [(v, ytick_label(v)) for v in yticks],
                   self.page_x, self.page_y, **labels)


def new_scene(width, height):
    scene = core.Scene(width, height)
    scene.add_path([(0, 0), (width, 0), (width, height), (0, height)], fill_color=BACKGROUND,
                   close=True)
    return scene


def ticks(lo, hi):
    return [value for value, _ in core.nice_ticks(lo, hi)]


def power_of_ten(v):
    """The tick label of a decade, as math: $10^{3}$, $-10^{2}$ or $0$."""
    if v == 0:
        return "$0$"
    return f"${'-' if v < 0 else ''}10^{{{round(math.log10(abs(v)))}}}$"


# --- figures --------------------------------------------------------------------------------

def million_point_lines(rng):
    n = 1_000_000
    t = np.linspace(0.0, 10.0, n)
    # log axis: a noisy exponential with a seasonal ripple, missing for a stretch
    growth = np.exp(0.6 * t) * (1.0 + 0.25 * np.sin(9.0 * t)) * np.exp(0.08 * rng.normal(size=n))
    growth[430_000:470_000] = np.nan
    # symlog axis: a damped oscillation through zero across five decades
    swing = 2e4 * np.exp(-0.9 * t) * np.sin(4.0 * t) + 0.3 * rng.normal(size=n)
    swing[700_000:720_000] = np.nan

    scene = new_scene(720, 300)
    log_axes = Axes(scene, (40, 20, 300, 250), (0, 10), (0.5, 1000), y_scale="log")
    decades = [1, 10, 100, 1000]
    log_axes.grid(decades)
    log_axes.begin_clip()
    scene.add_line_xform(t, growth, *log_axes.xform, PALETTE[0], stroke_width=0.8,
                         **log_axes.scales)
    scene.end_group()
    minors = [m * d for d in (1, 10, 100) for m in range(2, 10)]
    log_axes.frame(ticks(0, 10), decades, minors, ytick_label=power_of_ten,
                   title=r"log axis: $y \propto e^{0.6t}$")

    sym_axes = Axes(scene, (400, 20, 300, 250), (0, 10), (-3e4, 3e4), y_scale="symlog")
    sym_ticks = [-1e4, -1e3, -1e2, -1e1, -1, 0, 1, 1e1, 1e2, 1e3, 1e4]
    sym_axes.grid(sym_ticks)
    sym_axes.begin_clip()
    scene.add_line_xform(t, swing, *sym_axes.xform, PALETTE[3], stroke_width=0.8,
                         **sym_axes.scales)
    scene.end_group()
    sym_axes.frame(ticks(0, 10), sym_ticks, ytick_label=power_of_ten,
                   title=r"symlog axis: $y \propto e^{-0.9t}\sin 4t$")
    return scene


def confidence_band(rng):
    x = np.linspace(0.0, 12.0, 400)
    mean = np.sin(x) * np.exp(-0.12 * x) + 0.1 * x
    spread = 0.15 + 0.08 * x
    samples = mean + spread * rng.normal(size=x.size)

    scene = new_scene(420, 280)
    axes = Axes(scene, (40, 20, 360, 230), (0, 12), (-1.5, 3.0))
    axes.grid(ticks(-1.5, 3.0))
    axes.begin_clip()
    for width, alpha in [(2.0, 60), (1.0, 90)]:
        scene.add_band_xform(x, mean - width * spread, mean + width * spread, *axes.xform,
                             PALETTE[0][:3] + (alpha,))
    scene.add_line_xform(x, mean, *axes.xform, PALETTE[0], stroke_width=1.8)
    scene.add_markers_xform(x[::4], samples[::4], *axes.xform, "o", 3.0, INK)
    # a horizontal band: the same interval drawn along y
    scene.add_band_xform([-1.2, -0.9], [0.0, 0.0], [12.0, 12.0], *axes.xform,
                         PALETTE[1][:3] + (70,), swap_axes=True)
    scene.end_group()
    axes.frame(ticks(0, 12), ticks(-1.5, 3.0), xlabel=r"time $t$ (s)",
               title=r"Mean with $\pm1\sigma$ and $\pm2\sigma$ bands")
    return scene


def colored_scatter(rng):
    n = 100_000
    radius = np.sqrt(rng.uniform(0.0, 1.0, n))
    angle = rng.uniform(0.0, 2 * math.pi, n)
    x = radius * np.cos(angle) * 3.0 + 0.3 * rng.normal(size=n)
    y = radius * np.sin(angle) * 2.0 + 0.5 * np.sin(2.0 * x) + 0.3 * rng.normal(size=n)
    lut = core.colormap_rgba_lut(core.colormap_table("plasma"), 0.85)
    colors = core.map_colors(np.hypot(x / 3.0, y / 2.0), lut, 0.0, 1.3, "linear")

    scene = new_scene(440, 340)
    axes = Axes(scene, (40, 20, 380, 290), (-4.2, 4.2), (-3.2, 3.2))
    axes.grid(ticks(-3.2, 3.2))
    axes.begin_clip()
    scene.add_markers_xform_colored(x, y, *axes.xform, "o", 3.2, colors,
                                    edge_color=(20, 20, 30, 140), edge_width=0.3)
    scene.end_group()
    axes.frame(ticks(-4.2, 4.2), ticks(-3.2, 3.2), xlabel="x", ylabel="y",
               title="100,000 coloured markers")
    return scene


@contextlib.contextmanager
def fallbacks_shown():
    """Strict mode off for a while: the sheet shows what codes that are not markers draw."""
    before = core.get_strict()
    core.set_strict(False)
    try:
        yield
    finally:
        core.set_strict(before)


def marker_sheet():
    # The last two codes are not marker codes: outside strict mode they draw the circle.
    codes = ["o", "s", "^", "v", "D", "+", "x", ".", "*"]
    table = core.colormap_table("viridis")
    ramp = [tuple(table[k]) + (255,) for k in range(0, 256)]
    scene = new_scene(460, 230)
    with fallbacks_shown():
        draw_marker_columns(scene, codes, ramp)
    return scene


def draw_marker_columns(scene, codes, ramp):
    for column, code in enumerate(codes):
        x = 30 + 50 * column
        for row, diameter in enumerate([4.0, 9.0, 16.0]):
            y = 25 + row * 32 + diameter / 2
            scene.add_markers_xform([x], [y], 1, 0, 1, 0, code, diameter, PALETTE[column % 10])
        # with an edge
        scene.add_markers_xform([x], [150.0], 1, 0, 1, 0, code, 16.0, (255, 255, 255, 255),
                                edge_color=INK, edge_width=1.5)
        # a stamped series: 72 markers, each with its own colour and a thin edge
        xs = x - 16 + 4 * (np.arange(72) % 9)
        ys = 185 + 4 * (np.arange(72) // 9)
        scene.add_markers_xform_colored(xs, ys, 1, 0, 1, 0, code, 3.4, ramp[column::2][:72],
                                        edge_color=(0, 0, 0, 160), edge_width=0.3)


def figures(out_dir: pathlib.Path) -> list[tuple[str, str]]:
    rng = np.random.default_rng(2024)
    pages = [
        ("A million-point line on a log axis and on a symlog axis, each with a gap of missing "
         "values", "marks_lines.png", lambda: million_point_lines(rng)),
        ("Confidence bands (one and two sigma) under their mean, with samples and a horizontal "
         "band", "marks_band.png", lambda: confidence_band(rng)),
        ("100,000 markers with per-point colours and translucent edges",
         "marks_scatter.png", lambda: colored_scatter(rng)),
        ("Every marker code in three sizes, edged, and as stamped series of per-point colours "
         "(. and * draw the circle)", "marks_codes.png", marker_sheet),
    ]
    return write_pages(out_dir, pages, DPI)


if __name__ == "__main__":
    run_alone(figures)
