"""Gallery page of aggregation: more points than markers can show, binned into grids and shaded.
A count of 100,000,000 points shaded by histogram equalisation with its colour bar, counts by
category mixed from their colours with a legend, and 2,000 random walks counted where they pass.

The hundred million points are made and counted ten million at a time, each chunk accumulated
into the one Grid, so the page needs memory for one chunk, not for all the points.
examples/dask_aggregate.py draws its figures with this module's shaded_figure.

    python examples/gallery_aggregate.py out/gallery
"""

import pathlib

import numpy as np

import _kestrine_core as core
from gallery_axes import INK, PageMap, label_axes
from gallery_files import run_alone, write_pages

DPI = 144.0
WIDTH, HEIGHT = 800, 600
PAGE = (7.2 * 72, 4.8 * 72)
PLOT = (58.0, 34.0, 360.0, 270.0)  # x, y, w, h of the axes in points
BAR = (440.0, 34.0, 14.0, 270.0)  # the colour bar, or the legend's first swatch
POINTS, CHUNK = 100_000_000, 10_000_000
CATEGORY_NAMES = ["quarter 1", "quarter 2", "quarter 3", "quarter 4"]


def shaded_figure(grid, how, title, x_range, y_range, names=()):
    """The grid shaded into axes over x_range x y_range: through the inferno table with a colour
    bar, or for a count by category in the palette's colours with a legend of `names`."""
    page = PageMap(PLOT, x_range, y_range)
    scene = core.Scene(*PAGE)
    x, y, w, h = PLOT
    if grid.category_count:
        colors = [(*rgb, 255) for rgb in core.categorical_palette("tab10")[:grid.category_count]]
        rgba, _ = core.shade_grid(grid, how=how, colors=colors, spread=1)
        legend(scene, colors, names)
    else:
        lut = core.colormap_rgba_lut(core.colormap_table("inferno"), 1.0)
        rgba, table_values = core.shade_grid(grid, lut, how, spread=1)
        colour_bar(scene, lut, table_values)
    scene.add_image(rgba, grid.width, grid.height, x, y, w, h)
    scene.add_path([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], close=True,
                   stroke_color=INK, stroke_width=0.8)
    label_axes(scene, PLOT, core.nice_ticks(*x_range), core.nice_ticks(*y_range), page.page_x,
               page.page_y, xlabel="x", ylabel="y", title=title)
    return scene


def legend(scene, colors, names):
    """A swatch and a name for each category."""
    x, y, _, _ = BAR
    for k, (color, name) in enumerate(zip(colors, names)):
        top = y + 16 * k
        scene.add_path([(x, top), (x + 10, top), (x + 10, top + 10), (x, top + 10)], close=True,
                       fill_color=color)
        scene.add_text(x + 14, top + 9, name, 8.0, INK)


def colour_bar(scene, lut, table_values):
    """The table as a vertical strip, labelled at five entries with the value each stands for
    (for eq_hist they are not evenly spaced)."""
    x, y, w, h = BAR
    entries = len(lut) // 4
    strip = b"".join(lut[4 * k:4 * k + 4] for k in reversed(range(entries)))  # top entry first
    scene.add_image(strip, 1, entries, x, y, w, h)
    scene.add_path([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], close=True,
                   stroke_color=INK, stroke_width=0.6)
    if not table_values:
        return
    for k in np.linspace(0, entries - 1, 5).round().astype(int):
        ty = y + h - k / (entries - 1) * h
        scene.add_path([(x + w, ty), (x + w + 3, ty)], stroke_color=INK, stroke_width=0.6)
        scene.add_text(x + w + 5, ty + 3, f"{table_values[k]:,.0f}", 8.0, INK)


def swirl(rng, size):
    """Points of a two-armed swirl with a diffuse halo, and the quarter each lies in."""
    angle = rng.uniform(0, 4 * np.pi, size)
    radius = 0.35 * angle + rng.normal(0, 0.35, size)
    arm = rng.integers(0, 2, size) * np.pi
    x = radius * np.cos(angle + arm) / 1.6
    y = radius * np.sin(angle + arm) / 2.1
    quarter = (np.arctan2(y, x) + np.pi) / (2 * np.pi) * 4
    return x, y, np.minimum(quarter.astype(np.int64), 3)


def count_figure():
    grid = core.Grid(WIDTH, HEIGHT)
    rng = np.random.default_rng(8)
    for _ in range(POINTS // CHUNK):
        x, y, _ = swirl(rng, CHUNK)
        core.aggregate_points(x, y, WIDTH, HEIGHT, (-4.0, 4.0), (-3.0, 3.0), out=grid)
    return shaded_figure(grid, "eq_hist", f"{POINTS:,} points, eq_hist", (-4.0, 4.0),
                         (-3.0, 3.0))


def category_figure():
    x, y, quarter = swirl(np.random.default_rng(9), CHUNK)
    grid = core.aggregate_points(x, y, WIDTH, HEIGHT, (-4.0, 4.0), (-3.0, 3.0),
                                 categories=quarter, category_count=4)
    return shaded_figure(grid, "eq_hist", f"{CHUNK:,} points by quarter", (-4.0, 4.0),
                         (-3.0, 3.0), CATEGORY_NAMES)


def walks_figure():
    rng = np.random.default_rng(10)
    steps = 1000
    walks = np.cumsum(rng.normal(0, 0.08, (2000, steps)), axis=1)
    walks += rng.normal(0, 0.5, (2000, 1))
    xs = np.linspace(0.0, 10.0, steps)
    grid = core.aggregate_lines(xs, walks, WIDTH, HEIGHT, (0.0, 10.0), (-5.0, 5.0))
    return shaded_figure(grid, "eq_hist", "2,000 random walks, each counted once per cell",
                         (0.0, 10.0), (-5.0, 5.0))


def figures(out_dir: pathlib.Path) -> list[tuple[str, str]]:
    pages = [
        ("Count of 100,000,000 points in ten chunks, shaded by histogram equalisation",
         "aggregate_count.png", count_figure),
        ("Counts of 10,000,000 points in four categories, their colours mixed by count",
         "aggregate_categories.png", category_figure),
        ("2,000 random walks of 1,000 steps: the number of walks through each cell",
         "aggregate_lines.png", walks_figure),
    ]
    return write_pages(out_dir, pages, DPI)


if __name__ == "__main__":
    run_alone(figures)
