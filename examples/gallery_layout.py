"""Gallery page of the figure layout solver and the tick locator.

A 2 x 3 grid with unequal column widths and row heights, a figure title band on top, a legend
band on the right and one axes spanning two columns is laid out by solve_layout. Every band
the solver reserves is drawn as a tinted rectangle, every plot area is outlined, and tick marks
from nice_ticks run along the bottom and left edges of each plot into its tick bands, with their
labels, an axis label and a title in the bands reserved for them (gallery_axes).

    python examples/gallery_layout.py out/gallery
"""

import math
import pathlib

import _kestrine_core as core
from gallery_axes import label_axes
from gallery_files import run_alone, write_pages

FIGURE = "layout_grid.png"
WIDTH, HEIGHT = 720.0, 480.0
DPI = 144.0

# Band sizes in points, in the solver's order: title_h, xlabel_h, ylabel_w, x_tick_h, y_tick_w,
# cbar_w, cbar_h, left_pad_w, right_pad_w.
PLAIN = (16.0, 14.0, 14.0, 12.0, 26.0, 0.0, 0.0, 30.0, 4.0)
WITH_VERTICAL_BAR = (16.0, 14.0, 14.0, 12.0, 26.0, 14.0, 0.0, 30.0, 8.0)
WITH_HORIZONTAL_BAR = (16.0, 14.0, 14.0, 12.0, 26.0, 0.0, 10.0, 30.0, 4.0)

# One axes per span (row, col, rowspan, colspan); the second spans two columns.
SPANS = [(0, 0, 1, 1), (0, 1, 1, 2), (1, 0, 1, 1), (1, 1, 1, 1), (1, 2, 1, 1)]
CELLS = [PLAIN, WITH_VERTICAL_BAR, PLAIN, WITH_HORIZONTAL_BAR, PLAIN]
# The data limits each axes shows, (xmin, xmax, ymin, ymax).
LIMITS = [(0, 10, -1, 1), (0, 2 * math.pi, -1.2, 1.2), (-3, 3, 0, 9), (1e3, 1e4, 0, 0.3),
          (0.31, 0.39, -50, 250)]

INK = (40, 40, 48, 255)
CELL_EDGE = (170, 170, 180, 255)
BAND_FILLS = {
    "title": (255, 214, 153, 255),
    "ylabel": (204, 229, 255, 255),
    "y_tick": (226, 240, 255, 255),
    "x_tick": (226, 255, 226, 255),
    "xlabel": (204, 240, 204, 255),
    "cbar": (230, 204, 255, 255),
}
SUPTITLE_FILL = (255, 190, 120, 255)
LEGEND_FILL = (245, 245, 245, 255)
SERIES = [(31, 119, 180, 255), (255, 127, 14, 255), (44, 160, 44, 255)]
TICK_LENGTH = 4.0


def box(rect):
    return (rect.x, rect.y, rect.w, rect.h)


def add_box(scene, xywh, fill=None, stroke=None, width=1.0):
    x, y, w, h = xywh
    if w <= 0 or h <= 0:
        return
    scene.add_path([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], stroke_color=stroke,
                   stroke_width=width, fill_color=fill, close=True)


def add_line(scene, points, color, width=1.0):
    scene.add_path(points, stroke_color=color, stroke_width=width)


def add_ticks(scene, plot, limits, index):
    """Tick marks from nice_ticks along the bottom and left edges, pointing into the bands,
    and the labels of the axes."""
    xmin, xmax, ymin, ymax = limits
    xticks, yticks = core.nice_ticks(xmin, xmax), core.nice_ticks(ymin, ymax, 5)
    page_x = lambda value: plot.x + (value - xmin) / (xmax - xmin) * plot.w
    page_y = lambda value: plot.y1 - (value - ymin) / (ymax - ymin) * plot.h
    for value, _ in xticks:
        if xmin <= value <= xmax:
            add_line(scene, [(page_x(value), plot.y1), (page_x(value), plot.y1 + TICK_LENGTH)], INK)
    for value, _ in yticks:
        if ymin <= value <= ymax:
            add_line(scene, [(plot.x - TICK_LENGTH, page_y(value)), (plot.x, page_y(value))], INK)
    label_axes(scene, (plot.x, plot.y, plot.w, plot.h), xticks, yticks, page_x, page_y,
               "time", "signal", f"Axes {index + 1}")


def add_curves(scene, plot, index):
    """A few smooth curves so each plot reads as a plot."""
    steps = 120
    for k, color in enumerate(SERIES[: 1 + index % len(SERIES)]):
        points = []
        for i in range(steps + 1):
            t = i / steps
            value = 0.5 + 0.38 * math.sin(2 * math.pi * (t * (1 + index * 0.4) + k * 0.25))
            points.append((plot.x + t * plot.w, plot.y + (1 - value) * plot.h))
        add_line(scene, points, color, 1.5)


def add_legend(scene, legend):
    """Swatches and sample lines in the legend band, one per series."""
    for k, color in enumerate(SERIES):
        y = legend.y + 20 + 22 * k
        add_box(scene, (legend.x + 10, y, 12, 12), fill=color)
        add_line(scene, [(legend.x + 28, y + 6), (legend.x + legend.w - 10, y + 6)], color, 2.0)


def figure_scene():
    layout = core.solve_layout(WIDTH, HEIGHT, 2, 3, CELLS, outer_margin=12.0, hspace=18.0,
                               wspace=14.0, suptitle_h=34.0, legend_w=96.0, spans=SPANS,
                               width_ratios=[1.0, 1.6, 1.0], height_ratios=[1.0, 1.3])
    scene = core.Scene(WIDTH, HEIGHT)
    add_box(scene, box(layout.suptitle), fill=SUPTITLE_FILL)
    add_box(scene, box(layout.legend), fill=LEGEND_FILL, stroke=CELL_EDGE)
    add_legend(scene, layout.legend)
    for index, (axes, limits) in enumerate(zip(layout.axes, LIMITS)):
        add_box(scene, box(axes.cell), stroke=CELL_EDGE, width=0.75)
        for name, fill in BAND_FILLS.items():
            add_box(scene, box(getattr(axes, name)), fill=fill)
        add_curves(scene, axes.plot, index)
        add_box(scene, box(axes.plot), stroke=INK, width=1.25)
        add_ticks(scene, axes.plot, limits, index)
    return scene


def figures(out_dir: pathlib.Path) -> list[tuple[str, str]]:
    title = ("Figure layout: a 2 x 3 grid with ratios, a spanning axes, title, legend, "
             "colorbar and tick bands")
    return write_pages(out_dir, [(title, FIGURE, figure_scene)], DPI)


if __name__ == "__main__":
    run_alone(figures)
