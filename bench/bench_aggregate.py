"""Point aggregation against datashader, in one run on the same arrays: an 800 x 600 count grid of
standard normal float64 points over [-4, 4] x [-4, 4], from 10^6 to 10^8 points. Each line prints
the best of a few turns of both and the ratio (> 1 means we are faster), and beside it the time
NumPy takes to read the two input arrays once (x.sum() + y.sum()), the bound a pass over the points
cannot beat. hist2d is timed on the same points, its Python list of floats included. Then 10,000
random-walk lines of 1,000 points against Canvas.line(..., axis=1), and eq_hist shading of an
800 x 600 grid against datashader's shade.

datashader compiles through numba, which the free-threaded interpreter does not run, so `make
bench` runs this file with the interpreter that has the GIL and its build of the module."""
import numpy as np
import pandas as pd

import datashader as ds
import _kestrine_core as core
from timing import best_time, best_times

WIDTH, HEIGHT = 800, 600
RANGE = (-4.0, 4.0)


def report(name, ours, theirs, peer, read):
    print(f"{name:<36} ours {ours * 1e3:8.1f} ms   {peer} {theirs * 1e3:8.1f} ms   "
          f"ratio {theirs / ours:5.2f}x   reading the inputs {read * 1e3:7.1f} ms "
          f"(ours / reading {ours / read:4.2f}x)")


def bench_points(points, rng):
    x = rng.standard_normal(points)
    y = rng.standard_normal(points)
    frame = pd.DataFrame({"x": x, "y": y}, copy=False)
    canvas = ds.Canvas(plot_width=WIDTH, plot_height=HEIGHT, x_range=RANGE, y_range=RANGE)
    repeats = 5 if points <= 10**7 else 3

    def datashader_count():
        return canvas.points(frame, "x", "y", agg=ds.count())

    def our_count():
        return core.aggregate_points(x, y, WIDTH, HEIGHT, RANGE, RANGE)

    datashader_count()  # numba compiles on the first call
    (ours, theirs), (grid, agg) = best_times(our_count, datashader_count, repeats)
    # Both count the same points; they may place one that lies on a cell edge differently.
    assert abs(int(np.asarray(grid).sum()) - int(agg.values.sum())) <= points // 10**5 + 10
    read = best_time(lambda: x.sum() + y.sum(), repeats)
    label = f"10^{len(str(points)) - 1}"
    report(f"count of {label} points", ours, theirs, "datashader", read)
    (ours, theirs), _ = best_times(
        lambda: core.hist2d(x, y, WIDTH, HEIGHT, *RANGE, *RANGE), datashader_count, repeats)
    report(f"hist2d of {label} points", ours, theirs, "datashader", read)


def bench_lines(rng):
    """10,000 random walks of 1,000 points over shared x values, each counted once per cell."""
    lines, points = 10_000, 1_000
    xs = np.linspace(0.0, 1.0, points)
    ys = np.cumsum(rng.normal(0, 0.05, (lines, points)), axis=1)
    frame = pd.DataFrame(ys, columns=[f"y{k}" for k in range(points)])
    canvas = ds.Canvas(plot_width=WIDTH, plot_height=HEIGHT, x_range=(0.0, 1.0),
                       y_range=(-4.0, 4.0))

    def datashader_lines():
        return canvas.line(frame, x=xs, y=list(frame.columns), agg=ds.count(), axis=1)

    datashader_lines()
    (ours, theirs), _ = best_times(
        lambda: core.aggregate_lines(xs, ys, WIDTH, HEIGHT, (0.0, 1.0), (-4.0, 4.0)),
        datashader_lines, 3)
    print(f"{'count of 10,000 lines of 1,000 points':<36} ours {ours * 1e3:8.1f} ms   "
          f"datashader {theirs * 1e3:8.1f} ms   ratio {theirs / ours:5.2f}x")


def bench_shading(rng):
    """eq_hist shading of an 800 x 600 count grid through a 256-entry table."""
    x = rng.standard_normal(10**7)
    y = rng.standard_normal(10**7)
    grid = core.aggregate_points(x, y, WIDTH, HEIGHT, RANGE, RANGE)
    agg = ds.Canvas(plot_width=WIDTH, plot_height=HEIGHT, x_range=RANGE,
                    y_range=RANGE).points(pd.DataFrame({"x": x, "y": y}), "x", "y")
    lut = core.colormap_rgba_lut(core.colormap_table("inferno"), 1.0)
    colors = [f"#{r:02x}{g:02x}{b:02x}" for r, g, b in core.colormap_table("inferno")]
    ds.transfer_functions.shade(agg, cmap=colors, how="eq_hist")
    (ours, theirs), _ = best_times(lambda: core.shade_grid(grid, lut, "eq_hist"),
                                   lambda: ds.transfer_functions.shade(agg, cmap=colors,
                                                                       how="eq_hist"), 10)
    print(f"{'eq_hist shading of 800 x 600 cells':<36} ours {ours * 1e3:8.1f} ms   "
          f"datashader {theirs * 1e3:8.1f} ms   ratio {theirs / ours:5.2f}x")


def main():
    rng = np.random.default_rng(0)
    for points in (10**6, 10**7, 10**8):
        bench_points(points, rng)
    bench_lines(rng)
    bench_shading(rng)


if __name__ == "__main__":
    main()
