"""NumPy in: figures fed from arrays, end to end (arrays in, PNG out) beside matplotlib, and the
array forms of our calls beside the tuple forms they replace, all in one run.

The figures are those of bench_figures (axes with a frame, ticks and tick labels on a 6.4 x 4.8 in
page at 200 dpi): a 100,000-point scatter coloured through viridis from a value array, the same
scatter coloured from a float RGB array, and 3,000 filled and outlined 12-point polygons from
one (3000, 12, 2) array. Our side maps the values with map_colors_bytes, converts float RGB
with NumPy, and adds the polygons with one add_paths call.

The tuple forms are timed from the same arrays to the same appended scene, building the
Python objects a caller needs for them (as tolist() does it, the fastest way), without the
export, which both forms share.
"""
import numpy as np

import _kestrine_core as core
from bench_figures import Axes, matplotlib_axes, matplotlib_png, report_figure
from timing import best_times

N_MARKERS = 100_000
N_POLYGONS, VERTICES = 3000, 12
EDGE = (0, 0, 0, 255)


def to_bytes(rgb):
    """Float RGB in [0, 1] as bytes, as the module's error message for float colours says."""
    return (np.clip(rgb, 0, 1) * 255 + 0.5).astype(np.uint8)


def scatter_data(rng):
    x, y = rng.normal(size=N_MARKERS), rng.normal(size=N_MARKERS)
    return x, y, np.hypot(x, y)


def bench_scatter(name, x, y, colors_of, matplotlib_colors):
    """Our scatter with the colours colors_of() makes, matplotlib's with its keyword arguments."""
    xlim = ylim = (-4.0, 4.0)

    def ours():
        axes = Axes(xlim, ylim)
        axes.begin_clip()
        axes.scene.add_markers_xform_colored(x, y, *axes.xform, "o", 3.0, colors_of(),
                                             edge_color=EDGE, edge_width=0.3)
        axes.scene.end_group()
        return axes.finish()

    def theirs():
        figure, axes = matplotlib_axes(xlim, ylim)
        axes.scatter(x, y, s=9.0, edgecolors="k", linewidths=0.3, **matplotlib_colors)
        return matplotlib_png(figure)

    report_figure(name, ours, theirs, target=15)


def bench_scatters(rng):
    x, y, values = scatter_data(rng)
    lut = core.colormap_rgba_lut(core.colormap_table("viridis"), 1.0)
    bench_scatter("100,000 markers, colormapped from an array", x, y,
                  lambda: core.map_colors_bytes(values, lut, 0.0, 3.0, "linear"),
                  {"c": values, "cmap": "viridis", "vmin": 0.0, "vmax": 3.0})
    rgb = rng.random((N_MARKERS, 3))
    bench_scatter("100,000 markers, float RGB array", x, y,
                  lambda: to_bytes(rgb), {"c": rgb})


def polygon_data(rng):
    """Random 12-point polygons in the unit square and one RGBA colour each."""
    centres = 0.05 + 0.9 * rng.random((N_POLYGONS, 1, 2))
    angles = np.sort(rng.uniform(0, 2 * np.pi, (N_POLYGONS, VERTICES)), axis=1)
    radii = rng.uniform(0.005, 0.03, (N_POLYGONS, VERTICES))
    polygons = centres + np.stack([radii * np.cos(angles), radii * np.sin(angles)], axis=-1)
    palette = np.array(core.categorical_palette("tab10"), dtype=np.uint8)
    colors = np.empty((N_POLYGONS, 4), dtype=np.uint8)
    colors[:, :3] = palette[np.arange(N_POLYGONS) % len(palette)]
    colors[:, 3] = 160
    return polygons, colors


def to_page(axes, polygons):
    page = np.empty_like(polygons)
    page[..., 0] = axes.ax * polygons[..., 0] + axes.bx
    page[..., 1] = axes.ay * polygons[..., 1] + axes.by
    return page


def bench_polygons(rng):
    polygons, colors = polygon_data(rng)
    offsets = np.arange(0, N_POLYGONS * VERTICES + 1, VERTICES)
    xlim = ylim = (0.0, 1.0)

    def ours():
        axes = Axes(xlim, ylim)
        axes.begin_clip()
        axes.scene.add_paths(to_page(axes, polygons).reshape(-1, 2), offsets, fill_colors=colors,
                             stroke_color=EDGE, stroke_width=0.5, close=True)
        axes.scene.end_group()
        return axes.finish()

    def theirs():
        from matplotlib.collections import PolyCollection

        figure, axes = matplotlib_axes(xlim, ylim)
        axes.add_collection(PolyCollection(polygons, facecolors=colors / 255.0, edgecolors="k",
                                           linewidths=0.5))
        return matplotlib_png(figure)

    report_figure("3,000 polygons from one array", ours, theirs, target=4)


def report_forms(name, array_form, tuple_form):
    # The calls take a millisecond or less: the best of many runs keeps a stray pause out.
    (array_time, tuple_time), _ = best_times(array_form, tuple_form, 40)
    print(f"{name:<44} arrays {array_time * 1e3:8.1f} ms   tuples {tuple_time * 1e3:8.1f} ms   "
          f"ratio {tuple_time / array_time:5.1f}x   (target >= 10x)")


def bench_forms(rng):
    x, y, values = scatter_data(rng)
    rgb = rng.random((N_MARKERS, 3))
    lut = core.colormap_rgba_lut(core.colormap_table("viridis"), 1.0)
    polygons, colors = polygon_data(rng)
    offsets = np.arange(0, N_POLYGONS * VERTICES + 1, VERTICES)
    page = to_page(Axes((0.0, 1.0), (0.0, 1.0)), polygons)

    def markers(colors_of):
        scene = core.Scene(100, 100)
        scene.add_markers_xform_colored(x, y, 10, 50, 10, 50, "o", 3.0, colors_of())
        return scene

    def rgb_tuples():
        return [(r, g, b, 255) for r, g, b in to_bytes(rgb).tolist()]

    report_forms("float RGB colours: uint8 array vs tuples",
                 lambda: markers(lambda: to_bytes(rgb)),
                 lambda: markers(rgb_tuples))
    report_forms("colormapped: map_colors_bytes vs map_colors",
                 lambda: markers(lambda: core.map_colors_bytes(values, lut, 0.0, 3.0, "linear")),
                 lambda: markers(lambda: core.map_colors(values, lut, 0.0, 3.0, "linear")))

    def paths_one_by_one():
        scene = core.Scene(100, 100)
        fills = [tuple(c) for c in colors.tolist()]
        for points, fill in zip(page.tolist(), fills):
            scene.add_path([tuple(p) for p in points], stroke_color=EDGE, stroke_width=0.5,
                           fill_color=fill, close=True)
        return scene

    def paths_at_once():
        scene = core.Scene(100, 100)
        scene.add_paths(page.reshape(-1, 2), offsets, fill_colors=colors, stroke_color=EDGE,
                        stroke_width=0.5, close=True)
        return scene

    report_forms("3,000 polygons: add_paths vs add_path", paths_at_once, paths_one_by_one)


def main():
    rng = np.random.default_rng(7)
    bench_scatters(rng)
    bench_polygons(rng)
    bench_forms(rng)


if __name__ == "__main__":
    main()
