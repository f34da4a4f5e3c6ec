"""Text around the axes of the gallery's figures, in the body face: tick labels along the bottom
and left edges, an axis label under the x tick labels and one turned up beside the y tick
labels, and a bold title above the plot. Pages draw their own frame and tick marks (ticks 4
points long) and call label_axes afterwards:

    label_axes(scene, (x, y, w, h), core.nice_ticks(*xlim), core.nice_ticks(*ylim),
               page_x, page_y, xlabel="time (s)", ylabel="signal", title="A title")

page_x and page_y map a data value to a page coordinate; ticks are (value, label) pairs, as
nice_ticks gives them, and those whose position falls outside the plot are left out. Every
label may hold math between dollar signs, such as "$10^{-3}$" or "time $t$ (s)".

PageMap is the data-to-page map of a plot rectangle that the gallery's pages and the
benchmarks share.
"""
import math

INK = (40, 40, 48, 255)
TICK_SIZE = 7.5
LABEL_SIZE = 8.5
TITLE_SIZE = 10.0
TICK_GAP = 5.5  # points from the plot edge to its tick labels: the tick and a little air
LABEL_GAP = 3.0  # points between tick labels and the axis label
TITLE_GAP = 6.0  # points between the plot's top edge and the title's baseline
# Digits and capitals of the body face stand about 0.7 em tall: half of it centres a label.
CAP_HEIGHT = 0.7


def forward(scale, v):
    """The page-side value of a scale (the scene applies the same transforms natively)."""
    if scale == "log":
        return math.log10(v)
    if scale == "symlog":
        if abs(v) <= 1.0:
            return v * 10 / 9
        return math.copysign(math.log10(abs(v)) + 10 / 9, v)
    return v


class PageMap:
    """The plot rectangle (x, y, w, h) of a page showing xlim by ylim: a data value v on an axis
    lands at a * f(v) + b on the page, f being the axis's scale, as the data calls of a scene
    expect (page y grows downward)."""

    def __init__(self, rect, xlim, ylim, x_scale="linear", y_scale="linear"):
        self.x, self.y, self.w, self.h = rect
        self.xlim, self.ylim = xlim, ylim
        self.x_scale, self.y_scale = x_scale, y_scale
        fx0, fx1 = forward(x_scale, xlim[0]), forward(x_scale, xlim[1])
        fy0, fy1 = forward(y_scale, ylim[0]), forward(y_scale, ylim[1])
        self.ax = self.w / (fx1 - fx0)
        self.bx = self.x - fx0 * self.ax
        self.ay = -self.h / (fy1 - fy0)
        self.by = self.y + self.h - fy0 * self.ay

    @property
    def rect(self):
        return (self.x, self.y, self.w, self.h)

    @property
    def xform(self):
        return (self.ax, self.bx, self.ay, self.by)

    def page_x(self, v):
        return self.ax * forward(self.x_scale, v) + self.bx

    def page_y(self, v):
        return self.ay * forward(self.y_scale, v) + self.by


def label_axes(scene, plot, xticks, yticks, page_x, page_y, xlabel="", ylabel="", title="",
               ink=INK):
    x, y, w, h = plot
    bottom = y + h
    tick_cap = CAP_HEIGHT * TICK_SIZE
    _, tick_descent, _ = scene.font_vmetrics(TICK_SIZE)
    label_ascent, _, _ = scene.font_vmetrics(LABEL_SIZE)

    for value, label in xticks:
        at = page_x(value)
        if x - 0.01 <= at <= x + w + 0.01:
            width = scene.measure_math(label, TICK_SIZE)[0]
            scene.add_math(at - width / 2, bottom + TICK_GAP + tick_cap, label, TICK_SIZE, ink)
    widest = 0.0
    for value, label in yticks:
        at = page_y(value)
        if y - 0.01 <= at <= bottom + 0.01:
            width = scene.measure_math(label, TICK_SIZE)[0]
            widest = max(widest, width)
            scene.add_math(x - TICK_GAP - width, at + tick_cap / 2, label, TICK_SIZE, ink)

    if xlabel:
        width = scene.measure_math(xlabel, LABEL_SIZE)[0]
        baseline = bottom + TICK_GAP + tick_cap + tick_descent + LABEL_GAP + label_ascent
        scene.add_math(x + (w - width) / 2, baseline, xlabel, LABEL_SIZE, ink)
    if ylabel:
        # Turned a quarter left about the baseline's midpoint, so that it reads upward.
        width = scene.measure_math(ylabel, LABEL_SIZE)[0]
        baseline = x - TICK_GAP - widest - LABEL_GAP
        scene.begin_group(0, -1, 1, 0, baseline, y + h / 2)
        scene.add_math(-width / 2, 0, ylabel, LABEL_SIZE, ink)
        scene.end_group()
    if title:
        width = scene.measure_math(title, TITLE_SIZE, "body-bold")[0]
        scene.add_math(x + (w - width) / 2, y - TITLE_GAP, title, TITLE_SIZE, ink, "body-bold")
