"""Data marks: what one native pass saves, measured side by side in one run.

- add_line_xform of 1,000,000 points from NumPy arrays against the same call fed Python lists;
  also the argument conversion alone (the list call less the array call, against a copy of the
  arrays, which is what the array call's conversion does).
- 200,000 markers in one stamped series against the same points in series of 63, which are
  drawn marker by marker; the two pictures must agree to within the sub-pixel snapping.
- A 4000 x 4000 field drawn into 1000 x 1000 pixels is resampled once per render, banded renders
  included (the native program bench_marks_native, built beside the module).
- Long self-crossing lines (simplify off) against matplotlib, at 10,000, 30,000 and 100,000
  points: the cost should grow linearly with the number of points.
- The peak memory of exporting a 1,000,000-point line to PNG (GNU time).
"""
import io
import pathlib
import subprocess
import sys
import textwrap

import numpy as np

import _kestrine_core as core
from timing import best_time, best_times

NATIVE = pathlib.Path(core.__file__).resolve().parent.parent / "native" / "bench_marks_native"
DPI = 200
BLUE = (31, 119, 180, 255)
# Stamped markers agree with exact ones to within the sub-pixel snapping when they differ from
# them no more than the markers moved to their snapped places do (with a little room for the
# tiles' own rasterization), and from those moved markers only by rounding: in the blend, and in
# the few markers whose place lies half-way between two steps of the grid, which the stamps and
# this bench round differently.
SNAP_MEAN_FACTOR = 1.25
SNAP_REST_LIMIT = 8
SNAP_REST_SHARE = 1e-3


def line_arrays_against_lists(rng):
    n = 1_000_000
    xs, ys = np.linspace(0.0, 1.0, n), np.cumsum(rng.normal(size=n))
    lx, ly = xs.tolist(), ys.tolist()
    affine = (500.0, 50.0, -300.0 / (ys.max() - ys.min()), 350.0 + 300.0 * ys.min() /
              (ys.max() - ys.min()))

    def add(x, y):
        core.Scene(600, 400).add_line_xform(x, y, *affine, BLUE)

    (arrays, lists), _ = best_times(lambda: add(xs, ys), lambda: add(lx, ly))
    copy = best_time(lambda: (xs.copy(), ys.copy()))
    print("add_line_xform, 1,000,000 points (simplified):")
    print(f"  NumPy arrays {arrays * 1e3:8.1f} ms   Python lists {lists * 1e3:8.1f} ms   "
          f"ratio {lists / arrays:5.2f}x (target >= 20x)")
    print(f"  argument conversion alone: arrays {copy * 1e3:.1f} ms (a copy), lists "
          f"{(lists - arrays + copy) * 1e3:.1f} ms, ratio {(lists - arrays + copy) / copy:.1f}x")


def decoded(png):
    from PIL import Image

    return np.asarray(Image.open(io.BytesIO(png))).astype(int)


def stamped_against_per_marker(rng):
    """Stamps place each marker within 1/16 pixel, at the nearest 1/8 of a pixel. The check:
    the stamped picture is as close to the exact one as the exact picture of the markers moved
    to those places, and close to that picture itself."""
    n, series = 200_000, 63
    xs, ys = rng.normal(size=n), rng.normal(size=n)
    affine = (60.0, 300.0, 50.0, 200.0)
    scale = DPI / 72

    def scene(x, y, step):
        s = core.Scene(600, 400)
        for k in range(0, n, step):
            s.add_markers_xform(x[k:k + step], y[k:k + step], *affine, "o", 3.0, BLUE,
                                edge_color=(0, 0, 0, 255), edge_width=0.5)
        return s

    def snapped(values, a, b):
        device = (a * values + b) * scale
        return (np.round(device * 8) / 8 / scale - b) / a

    stamped_scene, drawn_scene = scene(xs, ys, n), scene(xs, ys, series)
    (stamped, drawn), _ = best_times(lambda: stamped_scene.to_png(dpi=DPI),
                                     lambda: drawn_scene.to_png(dpi=DPI), repeats=3)
    snapped_scene = scene(snapped(xs, *affine[:2]), snapped(ys, *affine[2:]), series)
    exact = decoded(drawn_scene.to_png(dpi=DPI))
    stamp = decoded(stamped_scene.to_png(dpi=DPI))
    moved = decoded(snapped_scene.to_png(dpi=DPI))
    print("200,000 markers, PNG at 200 dpi:")
    print(f"  one stamped series {stamped * 1e3:8.1f} ms   series of {series}, marker by marker "
          f"{drawn * 1e3:8.1f} ms   ratio {drawn / stamped:5.2f}x (target >= 8x)")
    off, snap, rest = (np.abs(stamp - exact), np.abs(moved - exact), np.abs(stamp - moved))
    apart = (rest > SNAP_REST_LIMIT).mean()
    print(f"  mean channel difference: stamped against exact {off.mean():.3f}, the markers moved "
          f"to the 1/8-pixel grid against exact {snap.mean():.3f}, stamped against moved "
          f"{rest.mean():.3f} ({apart:.1e} of channels more than {SNAP_REST_LIMIT} apart)")
    assert off.mean() <= SNAP_MEAN_FACTOR * snap.mean() and apart <= SNAP_REST_SHARE


def resampled_once():
    if not NATIVE.exists():
        sys.exit(f"{NATIVE} is missing: build with make build first")
    out = subprocess.run([str(NATIVE)], check=True, capture_output=True, text=True).stdout
    values = {key: float(value) for key, value in (line.split() for line in out.splitlines())}
    bands, presample = int(values["bands"]), values["presample_seconds"]
    banded, single = values["banded_seconds"], values["single_band_seconds"]
    page = values["page_without_image_seconds"]
    print("4000 x 4000 field drawn into 1000 x 1000 px:")
    print(f"  pre-sampling alone {presample * 1e3:8.1f} ms")
    print(f"  render in {bands} bands {banded * 1e3:8.1f} ms   as one band {single * 1e3:8.1f} ms"
          f"   the page without the image {page * 1e3:.1f} ms")
    print(f"  banded render less the page = {(banded - page) / presample:.2f} pre-samplings "
          f"(resampling in every band would be {bands})")


def long_lines(rng):
    """matplotlib refuses the 100,000-point line with its defaults ("Exceeded cell block limit
    in Agg") and asks for agg.path.chunksize, which makes it draw the path in pieces too: that
    size is given the setting its message suggests."""
    import matplotlib
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    print("line through random points, simplify off, PNG at 200 dpi:")
    for n, chunksize in ((10_000, 0), (30_000, 0), (100_000, 10_000)):
        xs, ys = rng.random(n), rng.random(n)

        def ours():
            scene = core.Scene(640, 480)
            scene.add_line_xform(xs, ys, 560.0, 40.0, -400.0, 440.0, BLUE, simplify=False)
            return scene.to_png(dpi=DPI)

        @matplotlib.rc_context({"agg.path.chunksize": chunksize})
        def theirs():
            figure = Figure(figsize=(640 / 72, 480 / 72), dpi=DPI)
            FigureCanvasAgg(figure)
            axes = figure.add_axes((40 / 640, 40 / 480, 560 / 640, 400 / 480))
            axes.set_axis_off()
            axes.set_xlim(0, 1)
            axes.set_ylim(0, 1)
            axes.plot(xs, ys, linewidth=1.0)
            out = io.BytesIO()
            figure.savefig(out, format="png", dpi=DPI)
            return out.getvalue()

        (mine, peer), _ = best_times(ours, theirs, repeats=3 if n < 100_000 else 2)
        setting = f" (agg.path.chunksize {chunksize})" if chunksize else ""
        print(f"  {n:>7,} points   ours {mine:7.2f} s   matplotlib {peer:7.2f} s{setting}   "
              f"ratio {peer / mine:5.2f}x   ours per 10,000 points {mine / n * 1e4 * 1e3:6.1f} ms")


def peak_memory():
    """Maximum resident set size of a process that exports a 1,000,000-point line, and of the
    same process stopping before the export."""
    time_tool = pathlib.Path("/usr/bin/time")
    if not time_tool.exists():
        print("peak memory: /usr/bin/time (GNU time) is missing; tools/install-system-deps")
        return
    code = textwrap.dedent("""\
        import sys
        import numpy as np
        import _kestrine_core as core
        ys = np.cumsum(np.random.default_rng(1).normal(size=1_000_000))
        xs = np.linspace(0.0, 1.0, ys.size)
        if sys.argv[1] == "export":
            scene = core.Scene(6.4 * 72, 4.8 * 72)
            scene.add_line_xform(xs, ys, 400.0, 30.0, -280 / np.ptp(ys),
                                 310 + 280 * ys.min() / np.ptp(ys), (31, 119, 180, 255))
            png = scene.to_png(dpi=200)
    """)
    peaks = {}
    for mode in ("data", "export"):
        run = subprocess.run([str(time_tool), "-v", sys.executable, "-c", code, mode],
                             capture_output=True, text=True, check=True)
        line = next(l for l in run.stderr.splitlines() if "Maximum resident set size" in l)
        peaks[mode] = int(line.split()[-1]) / 1024
    print(f"peak memory, 1,000,000-point line exported to PNG: {peaks['export']:.1f} MB "
          f"(the interpreter with the data alone: {peaks['data']:.1f} MB, so the export adds "
          f"{peaks['export'] - peaks['data']:.1f} MB)")


def main():
    rng = np.random.default_rng(11)
    line_arrays_against_lists(rng)
    stamped_against_per_marker(rng)
    resampled_once()
    long_lines(rng)
    peak_memory()


if __name__ == "__main__":
    main()
