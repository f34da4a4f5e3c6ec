"""Plot numerics against their usual NumPy (and contourpy) counterparts, on the same inputs in one
run. Each line prints the best of a few runs of both and the ratio (> 1 means we are faster).
Our timings include converting the arguments and building the Python results."""
import math

import numpy as np

import _kestrine_core as core
from timing import best_time


def report(name, ours, theirs, peer):
    print(f"{name:<44} ours {ours * 1e3:8.1f} ms   {peer} {theirs * 1e3:8.1f} ms   "
          f"ratio {theirs / ours:5.2f}x")


def bench_histogram(rng):
    values = rng.normal(size=10_000_000)
    ours = best_time(lambda: core.histogram(values, 100), 5)
    theirs = best_time(lambda: np.histogram(values, 100), 5)
    # same counts (up to values that sit on an edge within rounding)
    diff = np.abs(np.asarray(core.histogram(values, 100)[1]) - np.histogram(values, 100)[0]).sum()
    assert diff <= 4, diff
    report("histogram, 10M values, 100 bins", ours, theirs, "numpy.histogram")


def bench_hist2d(rng):
    x = rng.normal(size=5_000_000)
    y = 0.6 * x + 0.8 * rng.normal(size=x.size)
    ours = best_time(lambda: core.hist2d(x, y, 200, 200, -4, 4, -4, 4), 3)
    theirs = best_time(lambda: np.histogram2d(x, y, bins=200, range=((-4, 4), (-4, 4))), 3)
    report("hist2d, 5M points, 200 x 200 bins", ours, theirs, "numpy.histogram2d")


def bench_kde(rng):
    samples = rng.normal(size=10_000)
    grid = np.linspace(-4, 4, 1000)
    h = 0.2

    def numpy_kde():
        z = (grid[:, None] - samples[None, :]) / h
        return np.exp(-0.5 * z * z).sum(axis=1) / (samples.size * h * math.sqrt(2 * math.pi))

    sample_list, grid_list = samples.tolist(), grid.tolist()
    ours = best_time(lambda: core.gaussian_kde(sample_list, grid_list, h), 5)
    theirs = best_time(numpy_kde, 5)
    assert np.allclose(core.gaussian_kde(sample_list, grid_list, h), numpy_kde(), rtol=1e-10)
    report("gaussian_kde, 10k samples x 1k grid points", ours, theirs, "numpy        ")


def bench_contours(rng):
    n = 1000
    x = np.linspace(-3, 3, n)[None, :]
    y = np.linspace(-3, 3, n)[:, None]
    z = (np.exp(-((x - 1) ** 2 + y ** 2)) + np.exp(-((x + 1) ** 2 + y ** 2))
         + 0.3 * np.sin(3 * x) * np.cos(2 * y))
    levels = np.linspace(z.min(), z.max(), 12)[1:-1]
    flat = z.ravel()
    ours = best_time(lambda: core.contour_lines(flat, n, n, levels), 3)
    try:
        import contourpy
    except ImportError:
        print(f"{'contour_lines, 1000 x 1000, 10 levels':<44} ours {ours * 1e3:8.1f} ms   "
              "(contourpy not installed)")
        return
    generator = contourpy.contour_generator(z=z, line_type="Separate")
    theirs = best_time(lambda: [generator.lines(level) for level in levels], 3)
    report("contour_lines, 1000 x 1000, 10 levels", ours, theirs, "contourpy    ")


def main():
    rng = np.random.default_rng(1)
    bench_histogram(rng)
    bench_hist2d(rng)
    bench_kde(rng)
    bench_contours(rng)


if __name__ == "__main__":
    main()
