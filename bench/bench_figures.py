"""Figures drawn by this module and by matplotlib (Agg backend, and its SVG and PDF backends for
the vector exports) side by side in one run, and the throughput of the text calls. Each line
prints the best of a few runs of both and the ratio (> 1 means we are faster). Our timings include
building the scene and writing the PNG, SVG or PDF; math labels are set by mathtext on
matplotlib's side. The data marks are drawn in axes with a frame, tick marks and tick labels on
a 6.4 x 4.8 in page, and timed in turns with matplotlib.

Beside each figure with a target goes its bound: the time our deflate (zlib-ng, the writer's
slices on every worker) takes for the figure's own filtered rows, measured by the native
bench_deflate. No PNG of those rows is written faster, however fast the painting."""
import io
import pathlib
import subprocess
import sys
import tempfile
import threading
import time
import zlib

import numpy as np

import _kestrine_core as core
from bench_deflate import NATIVE, idat_stream
from timing import best_time, best_times, first_two_calls

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "examples"))
from gallery_axes import PageMap, label_axes  # noqa: E402

WIDTH, HEIGHT, DPI = 640.0, 480.0, 200
PLOT = (60.0, 30.0, 560.0, 400.0)  # x, y, w, h of the axes in points
LABEL_SIZE = 8.0
MARKER_SIZE = 4.0  # marker diameter in points


def export(scene, fmt):
    """The bytes of `scene` written as `fmt` (png, svg or pdf) at DPI."""
    if fmt == "svg":
        return scene.to_svg(dpi=DPI).encode()
    return scene.to_pdf(dpi=DPI) if fmt == "pdf" else scene.to_png(dpi=DPI)


def report(name, ours, theirs, peer, sizes=None, note=""):
    """`sizes`: the byte counts of both outputs, for file exports."""
    files = f"   files {sizes[0] / 1e6:.2f} / {sizes[1] / 1e6:.2f} MB" if sizes else ""
    print(f"{name:<44} ours {ours * 1e3:8.1f} ms   {peer} {theirs * 1e3:8.1f} ms   "
          f"ratio {theirs / ours:5.2f}x{files}{note}")


def text_labels(count, rng):
    """`count` labels at data positions in [0, 1] x [0, 1]."""
    values = rng.normal(scale=1000, size=count)
    return [(float(x), float(y), f"{v:.3g}") for x, y, v in zip(rng.random(count),
                                                                rng.random(count), values)]


def labels_ours(labels, math=False, fmt="png"):
    x0, y0, w, h = PLOT
    scene = core.Scene(WIDTH, HEIGHT)
    scene.add_path([(x0, y0), (x0 + w, y0), (x0 + w, y0 + h), (x0, y0 + h)], close=True,
                   stroke_color=(0, 0, 0, 255), stroke_width=0.8)
    add = scene.add_math if math else scene.add_text
    for x, y, label in labels:
        add(x0 + x * w, y0 + (1 - y) * h, label, LABEL_SIZE)
    return export(scene, fmt)


def labels_matplotlib(labels, fmt="png"):
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure
    from matplotlib.patches import Rectangle

    x0, y0, w, h = PLOT
    figure = Figure(figsize=(WIDTH / 72, HEIGHT / 72), dpi=DPI)
    FigureCanvasAgg(figure)
    axes = figure.add_axes((x0 / WIDTH, 1 - (y0 + h) / HEIGHT, w / WIDTH, h / HEIGHT))
    axes.set_axis_off()
    axes.add_patch(Rectangle((0, 0), 1, 1, fill=False, linewidth=0.8, transform=axes.transAxes))
    for x, y, label in labels:
        axes.text(x, y, label, fontsize=LABEL_SIZE, transform=axes.transAxes)
    out = io.BytesIO()
    figure.savefig(out, format=fmt, dpi=DPI)
    return out.getvalue()


def bench_text_labels(rng):
    labels = text_labels(500, rng)
    ours = best_time(lambda: labels_ours(labels), 5)
    theirs = best_time(lambda: labels_matplotlib(labels), 3)
    report("500 text labels, PNG at 200 dpi", ours, theirs, "matplotlib")
    # The same numbers inside Hebrew and Latin: three directional runs a label, which both
    # split by the Unicode bidi algorithm.
    mixed = [(x, y, f"שלום {label} abc") for x, y, label in labels]
    ours = best_time(lambda: labels_ours(mixed), 5)
    theirs = best_time(lambda: labels_matplotlib(mixed), 3)
    report("500 mixed-direction labels, PNG at 200 dpi", ours, theirs, "matplotlib")
    # matplotlib's default SVG writes each label as glyph paths; ours as text in one embedded font.
    ours = best_time(lambda: labels_ours(labels, fmt="svg"), 5)
    theirs = best_time(lambda: labels_matplotlib(labels, fmt="svg"), 3)
    sizes = (len(labels_ours(labels, fmt="svg")), len(labels_matplotlib(labels, fmt="svg")))
    report("500 text labels, SVG", ours, theirs, "matplotlib", sizes)
    # Both embed one subsetted font; matplotlib's PDF backend writes Type 3 glyph procedures.
    ours = best_time(lambda: labels_ours(labels, fmt="pdf"), 5)
    theirs = best_time(lambda: labels_matplotlib(labels, fmt="pdf"), 3)
    sizes = (len(labels_ours(labels, fmt="pdf")), len(labels_matplotlib(labels, fmt="pdf")))
    report("500 text labels, PDF", ours, theirs, "matplotlib", sizes)


def scatter_points(count, rng):
    """`count` points in [0, 1] x [0, 1], each with its own opaque colour."""
    colors = [(int(r), int(g), int(b), 255) for r, g, b in rng.integers(0, 256, (count, 3))]
    return rng.random(count), rng.random(count), colors


def scatter_ours(xs, ys, colors, fmt="svg"):
    x0, y0, w, h = PLOT
    scene = core.Scene(WIDTH, HEIGHT)
    scene.add_markers_xform_colored(xs, ys, w, x0, -h, y0 + h, "o", MARKER_SIZE, colors)
    return export(scene, fmt)


def plain_axes():
    """A matplotlib figure of our page size with one axes on PLOT and no decorations."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    x0, y0, w, h = PLOT
    figure = Figure(figsize=(WIDTH / 72, HEIGHT / 72), dpi=DPI)
    FigureCanvasAgg(figure)  # savefig picks the backend of the format it writes
    axes = figure.add_axes((x0 / WIDTH, 1 - (y0 + h) / HEIGHT, w / WIDTH, h / HEIGHT))
    axes.set_axis_off()
    return figure, axes


def saved(figure, fmt):
    out = io.BytesIO()
    figure.savefig(out, format=fmt, dpi=DPI)
    return out.getvalue()


def scatter_matplotlib(xs, ys, colors, fmt="svg"):
    figure, axes = plain_axes()
    axes.set_xlim(0, 1)
    axes.set_ylim(0, 1)
    # s is the marker area in square points
    axes.scatter(xs, ys, s=MARKER_SIZE ** 2, c=np.asarray(colors) / 255, linewidths=0)
    return saved(figure, fmt)


def bench_scatter_svg(rng):
    xs, ys, colors = scatter_points(100_000, rng)
    ours = best_time(lambda: scatter_ours(xs, ys, colors), 5)
    theirs = best_time(lambda: scatter_matplotlib(xs, ys, colors), 2)
    sizes = (len(scatter_ours(xs, ys, colors)), len(scatter_matplotlib(xs, ys, colors)))
    report("100,000 coloured markers, SVG", ours, theirs, "matplotlib", sizes)


def bench_scatter_pdf(rng):
    xs, ys, colors = scatter_points(100_000, rng)
    ours = best_time(lambda: scatter_ours(xs, ys, colors, "pdf"), 5)
    theirs = best_time(lambda: scatter_matplotlib(xs, ys, colors, "pdf"), 2)
    sizes = (len(scatter_ours(xs, ys, colors, "pdf")),
             len(scatter_matplotlib(xs, ys, colors, "pdf")))
    report("100,000 coloured markers, PDF", ours, theirs, "matplotlib", sizes)


def line_ours(ys, fmt):
    x0, y0, w, h = PLOT
    lo, hi = ys.min(), ys.max()
    scene = core.Scene(WIDTH, HEIGHT)
    xs = np.linspace(0, 1, len(ys))
    scene.add_line_xform(xs, ys, w, x0, -h / (hi - lo), y0 + h + h * lo / (hi - lo),
                         (31, 119, 180, 255), 1.0)
    return export(scene, fmt)


def line_matplotlib(ys, fmt):
    figure, axes = plain_axes()
    axes.set_xlim(0, 1)
    axes.set_ylim(ys.min(), ys.max())
    axes.plot(np.linspace(0, 1, len(ys)), ys, linewidth=1.0)
    return saved(figure, fmt)


def bench_line_pdf(rng):
    """A random walk of a million points: both sides simplify the path before writing it."""
    ys = np.cumsum(rng.normal(size=1_000_000))
    ours = best_time(lambda: line_ours(ys, "pdf"), 5)
    theirs = best_time(lambda: line_matplotlib(ys, "pdf"), 2)
    sizes = (len(line_ours(ys, "pdf")), len(line_matplotlib(ys, "pdf")))
    report("1,000,000-point line, PDF", ours, theirs, "matplotlib", sizes)


def math_labels(count, rng):
    """`count` formulas like the axis labels and annotations of a technical plot."""
    forms = [r"$\alpha_{%d}^2 + \frac{\sqrt{x}}{\sum_i y_i}$", r"$e^{-t/\tau_{%d}}$",
             r"$\int_0^{%d} f(x)\,dx$", r"$\sigma^2 = \frac{1}{n}\sum_{i=1}^{%d} x_i^2$"]
    return [(float(x), float(y), forms[k % len(forms)] % (k % 9 + 1))
            for k, (x, y) in enumerate(zip(rng.random(count), rng.random(count)))]


def bench_math_labels(rng):
    labels = math_labels(50, rng)
    ours = best_time(lambda: labels_ours(labels, math=True), 5)
    theirs = best_time(lambda: labels_matplotlib(labels), 3)
    report("50 math labels, PNG at 200 dpi", ours, theirs, "matplotlib")
    # The same page without the labels is most of our time: what the labels alone cost.
    ours_page = best_time(lambda: labels_ours([], math=True), 5)
    theirs_page = best_time(lambda: labels_matplotlib([]), 3)
    report("  the 50 math labels alone", ours - ours_page, theirs - theirs_page, "matplotlib")


def tick_labels(count):
    ticks = core.nice_ticks(-123.0, 4567.0, 9)
    return [ticks[k % len(ticks)][1] + ("" if k < len(ticks) else f"{k % 97}")
            for k in range(count)]


def bench_text_calls():
    labels = tick_labels(10_000)
    scene = core.Scene(WIDTH, HEIGHT)
    measure = best_time(lambda: [scene.measure_text(label, LABEL_SIZE) for label in labels], 5)

    def add_all():
        target = core.Scene(WIDTH, HEIGHT)
        for k, label in enumerate(labels):
            target.add_text(k % 600, k % 480, label, LABEL_SIZE)

    add = best_time(add_all, 5)
    print(f"{'measure_text, 10,000 tick labels':<44} {len(labels) / measure:12,.0f} calls/s")
    print(f"{'add_text, 10,000 tick labels':<44} {len(labels) / add:12,.0f} calls/s")


def bench_first_call():
    """The host font database is read on the first call that needs a face, once per process."""
    first, second = first_two_calls('core.Scene(10, 10).measure_text("0.5", 8)')
    print(f"{'first text call (reads the font database)':<44} {first * 1e3:8.2f} ms   "
          f"second {second * 1e3:8.3f} ms   ratio {first / second:7.0f}x")


def bench_threads():
    """4 threads adding text to 4 scenes against one thread filling the same 4 scenes. Each
    thread makes its own labels first: objects one thread made and another reads cost an atomic
    reference count on every use, which would measure the interpreter, not the module."""

    def prepare():
        labels = [label.encode().decode() for label in tick_labels(4_000)]
        scene = core.Scene(WIDTH, HEIGHT)
        add, size = scene.add_text, LABEL_SIZE + 0.0

        def fill():
            for k, label in enumerate(labels):
                add(k % 600, k % 480, label, size)
        return fill

    def sequential():
        fills = [prepare() for _ in range(4)]
        start = time.perf_counter()
        for fill in fills:
            fill()
        return time.perf_counter() - start

    def parallel():
        # Each thread times its own fill: the main thread, one of five on two cores, may be
        # scheduled only after the fills are done.
        ready = threading.Barrier(4)
        errors, spans = [], []

        def run():
            fill = prepare()
            ready.wait()
            start = time.perf_counter()
            try:
                fill()
            except BaseException as error:
                errors.append(error)
            spans.append((start, time.perf_counter()))

        threads = [threading.Thread(target=run) for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert not errors, errors
        return max(end for _, end in spans) - min(start for start, _ in spans)

    one = min(sequential() for _ in range(5))
    four = min(parallel() for _ in range(5))
    gil = "on" if getattr(sys, "_is_gil_enabled", lambda: True)() else "off"
    print(f"{'add_text, 4 threads x 4 scenes (GIL ' + gil + ')':<44} ours {four * 1e3:8.1f} ms   "
          f"one thread {one * 1e3:8.1f} ms   ratio {one / four:5.2f}x")


# ---- data marks in axes ----

PAGE = (6.4 * 72, 4.8 * 72)
# matplotlib's default subplot: left 0.125, right 0.9, bottom 0.11, top 0.88 of the page (our y
# runs down from the top)
AXES = (0.125 * PAGE[0], 0.12 * PAGE[1], 0.775 * PAGE[0], 0.77 * PAGE[1])
INK = (0, 0, 0, 255)
TICK = 3.5


class Axes(PageMap):
    """Our side of a figure: the data-to-page map of the axes, and their frame."""

    def __init__(self, xlim, ylim):
        super().__init__(AXES, xlim, ylim)
        self.scene = core.Scene(*PAGE)

    def begin_clip(self):
        self.scene.begin_group(1, 0, 0, 1, 0, 0, clip=AXES)

    def finish(self):
        """Tick marks, the frame and the tick labels; then the PNG."""
        x, y, w, h = AXES
        xticks, yticks = core.nice_ticks(*self.xlim), core.nice_ticks(*self.ylim)
        for value, _ in xticks:
            at = self.page_x(value)
            if x <= at <= x + w:
                self.scene.add_path([(at, y + h), (at, y + h + TICK)], stroke_color=INK,
                                    stroke_width=0.8)
        for value, _ in yticks:
            at = self.page_y(value)
            if y <= at <= y + h:
                self.scene.add_path([(x - TICK, at), (x, at)], stroke_color=INK,
                                    stroke_width=0.8)
        self.scene.add_path([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], close=True,
                            stroke_color=INK, stroke_width=0.8)
        label_axes(self.scene, AXES, xticks, yticks, self.page_x, self.page_y, ink=INK)
        return self.scene.to_png(dpi=DPI)


def matplotlib_axes(xlim, ylim):
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    figure = Figure(figsize=(PAGE[0] / 72, PAGE[1] / 72), dpi=DPI)
    FigureCanvasAgg(figure)
    x, y, w, h = AXES
    axes = figure.add_axes((x / PAGE[0], 1 - (y + h) / PAGE[1], w / PAGE[0], h / PAGE[1]))
    axes.set_xlim(*xlim)
    axes.set_ylim(*ylim)
    return figure, axes


def matplotlib_png(figure):
    out = io.BytesIO()
    figure.savefig(out, format="png", dpi=DPI)
    return out.getvalue()


def deflate_bound(png):
    """The seconds our deflate takes for the filtered rows of `png` on every worker."""
    with tempfile.TemporaryDirectory() as folder:
        rows = pathlib.Path(folder) / "rows.bin"
        rows.write_bytes(zlib.decompress(idat_stream(png)))
        out = subprocess.run([str(NATIVE), "--all-workers", f"page={rows}"], check=True,
                             capture_output=True, text=True).stdout
    return float(out.split()[1])


def report_figure(name, ours, theirs, target=None, repeats=3):
    (ours_time, theirs_time), files = best_times(ours, theirs, repeats)
    note = ""
    if target:
        bound = deflate_bound(files[0])
        note = (f"   (target >= {target}x; bound {bound * 1e3:.1f} ms, "
                f"ours {ours_time / bound:.2f}x it)")
    report(name, ours_time, theirs_time, "matplotlib", (len(files[0]), len(files[1])), note=note)


def bench_blank_page():
    """The fixed cost of every figure: an empty page, rendered and written (1280 x 960 px)."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    def theirs():
        figure = Figure(figsize=(PAGE[0] / 72, PAGE[1] / 72), dpi=DPI)
        FigureCanvasAgg(figure)
        return matplotlib_png(figure)

    report_figure("blank page", lambda: core.Scene(*PAGE).to_png(dpi=DPI), theirs, repeats=10)


def bench_polylines(rng):
    """3,000 random 12-point polylines: half of them stroked in one colour, the other half
    closed and filled in their own colours at alpha 0.8. matplotlib draws them as two
    collections, its fastest way."""
    lines = 0.1 + 0.8 * rng.random((3000, 1, 2)) + np.cumsum(
        rng.normal(scale=0.015, size=(3000, 12, 2)), axis=1)
    palette = [tuple(c) for c in core.categorical_palette("tab10")]
    stroke = palette[0] + (255,)
    fills = [palette[k % 10] + (204,) for k in range(1, 3000, 2)]
    xlim = ylim = (0.0, 1.0)

    def page_points(axes):
        page = np.empty_like(lines)
        page[..., 0] = axes.ax * lines[..., 0] + axes.bx
        page[..., 1] = axes.ay * lines[..., 1] + axes.by
        return page

    def ours_one_by_one():
        axes = Axes(xlim, ylim)
        axes.begin_clip()
        for k, line in enumerate(page_points(axes).tolist()):
            points = list(map(tuple, line))
            if k % 2:
                axes.scene.add_path(points, fill_color=fills[k // 2], close=True)
            else:
                axes.scene.add_path(points, stroke_color=stroke, stroke_width=1.0)
        axes.scene.end_group()
        return axes.finish()

    def ours_from_arrays():
        """Two calls, as matplotlib's two collections: the lines, then the polygons."""
        axes = Axes(xlim, ylim)
        page = page_points(axes)
        offsets = np.arange(0, 12 * 1500 + 1, 12, dtype=np.int64)
        axes.begin_clip()
        axes.scene.add_paths(page[0::2].reshape(-1, 2), offsets, stroke_color=stroke,
                             stroke_width=1.0)
        axes.scene.add_paths(page[1::2].reshape(-1, 2), offsets,
                             fill_colors=np.array(fills, dtype=np.uint8), close=True)
        axes.scene.end_group()
        return axes.finish()

    def theirs():
        from matplotlib.collections import LineCollection, PolyCollection

        figure, axes = matplotlib_axes(xlim, ylim)
        axes.add_collection(LineCollection(lines[0::2], colors=[tuple(v / 255 for v in stroke)],
                                           linewidths=1.0))
        axes.add_collection(PolyCollection(lines[1::2], alpha=0.8, edgecolors="none",
                                           facecolors=[tuple(v / 255 for v in c[:3])
                                                       for c in fills]))
        return matplotlib_png(figure)

    report_figure("3,000 12-point polylines, half filled", ours_one_by_one, theirs)
    report_figure("  the same from arrays (two add_paths)", ours_from_arrays, theirs, target=6)


def report_line(name, x, y, xlim, ylim, target, repeats=3):
    """One line through (x, y), 1 pt wide, on both sides."""
    def ours():
        axes = Axes(xlim, ylim)
        axes.begin_clip()
        axes.scene.add_line_xform(x, y, *axes.xform, (31, 119, 180, 255), stroke_width=1.0)
        axes.scene.end_group()
        return axes.finish()

    def theirs():
        figure, axes = matplotlib_axes(xlim, ylim)
        axes.plot(x, y, linewidth=1.0)
        return matplotlib_png(figure)

    report_figure(name, ours, theirs, target=target, repeats=repeats)


def bench_million_point_line(rng):
    """A random walk of 1,000,000 points; both sides simplify it as they do by default."""
    n = 1_000_000
    t = np.linspace(0.0, 1.0, n)
    walk = np.cumsum(rng.normal(size=n))
    report_line("1,000,000-point line", t, walk, (0.0, 1.0), (walk.min(), walk.max()), target=10)


def bench_long_lines(rng):
    """One self-crossing line through random points: every segment crosses much of the axes,
    which costs a scanline rasterizer that strokes the line as one outline far more than its
    length."""
    for n in (10_000, 30_000, 100_000):
        report_line(f"self-crossing line through {n:,} points", rng.random(n), rng.random(n),
                    (0.0, 1.0), (0.0, 1.0), target=20, repeats=1 if n > 10_000 else 3)


def bench_markers(rng):
    """100,000 markers 3 points wide: with per-point colours and a thin edge, and in one
    colour without an edge."""
    n = 100_000
    x, y = rng.normal(size=n), rng.normal(size=n)
    lut = core.colormap_rgba_lut(core.colormap_table("viridis"), 1.0)
    colors = core.map_colors(np.hypot(x, y), lut, 0.0, 3.0, "linear")
    float_colors = np.array(colors) / 255.0
    xlim = ylim = (-4.0, 4.0)

    def ours(colored):
        axes = Axes(xlim, ylim)
        axes.begin_clip()
        if colored:
            axes.scene.add_markers_xform_colored(x, y, *axes.xform, "o", 3.0, colors,
                                                 edge_color=(0, 0, 0, 255), edge_width=0.3)
        else:
            axes.scene.add_markers_xform(x, y, *axes.xform, "o", 3.0, (31, 119, 180, 255))
        axes.scene.end_group()
        return axes.finish()

    def theirs(colored):
        figure, axes = matplotlib_axes(xlim, ylim)
        if colored:
            axes.scatter(x, y, s=9.0, c=float_colors, edgecolors="k", linewidths=0.3)
        else:
            axes.scatter(x, y, s=9.0, color="C0", edgecolors="none")
        return matplotlib_png(figure)

    report_figure("100,000 markers, own colours and edges", lambda: ours(True),
                  lambda: theirs(True), target=15)
    report_figure("100,000 markers, one colour", lambda: ours(False), lambda: theirs(False),
                  target=12)


def report_heatmap(name, field, vmin, vmax, target):
    """`field` through viridis between vmin and vmax, reduced to the axes."""
    side = field.shape[0]
    lut = core.colormap_rgba_lut(core.colormap_table("viridis"), 1.0)
    values = field.ravel()
    xlim = ylim = (0.0, 1.0)

    def ours():
        axes = Axes(xlim, ylim)
        axes.scene.add_colormapped_image(values, side, side, vmin, vmax, lut, True, *AXES)
        return axes.finish()

    def theirs():
        figure, axes = matplotlib_axes(xlim, ylim)
        axes.imshow(field, cmap="viridis", vmin=vmin, vmax=vmax, extent=(0, 1, 0, 1),
                    aspect="auto")
        return matplotlib_png(figure)

    report_figure(name, ours, theirs, target=target)


def bench_colormapped_images(rng):
    """2000 x 2000 fields: a smooth one with a little noise, and a noisy one whose rows are
    random walks, which leaves the PNG writer the most to compress."""
    side = 2000
    u = np.linspace(-3.0, 3.0, side)
    field = np.sin(u[None, :] * 2) * np.cos(u[:, None] * 3) + 0.1 * rng.normal(size=(side, side))
    report_heatmap("2000 x 2000 colormapped image", field, -1.2, 1.2, target=5)
    walk = np.cumsum(rng.normal(size=(side, side)), axis=1)
    report_heatmap("2000 x 2000 random-walk heatmap", walk, float(walk.min()),
                   float(walk.max()), target=7)


def main():
    rng = np.random.default_rng(7)
    bench_first_call()
    bench_text_calls()
    bench_threads()
    bench_text_labels(rng)
    bench_math_labels(rng)
    bench_blank_page()
    bench_polylines(rng)
    bench_million_point_line(rng)
    bench_long_lines(rng)
    bench_markers(rng)
    bench_colormapped_images(rng)
    bench_scatter_svg(rng)
    bench_scatter_pdf(rng)
    bench_line_pdf(rng)


if __name__ == "__main__":
    main()
