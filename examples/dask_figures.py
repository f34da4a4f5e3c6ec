"""Figures on a Dask cluster: many figures rendered by worker processes, and a 2D histogram of a
point set that no single call sees whole.

    python examples/dask_figures.py                        # a LocalCluster on this machine
    python examples/dask_figures.py tcp://host:8786        # the workers of a running scheduler
    options: --figures 1000 --points 40000000 --chunk 2000000 --workers N --threads-per-worker 1
             --out out/dask

Part one builds and renders gallery-like figures (axes with ticks and labels, a line and a
colormapped scatter, 6.4 x 4.8 in at 144 dpi) from their seeds, first in this process alone
and then on the cluster's workers, ten figures to a task, and prints the figures per second of
both. The tasks carry seeds, not scenes: a scene with text pickles the font files it uses
(about 0.8 MB here), so a figure is best built where it is rendered. A scene built elsewhere
still travels whole, since scenes pickle: client.submit(core.Scene.to_png, scene).

Part two sums core.hist2d over the chunks of two dask.array coordinate arrays, on the workers
and in a tree, and draws the counts as a colormapped image into --out.

Sizing: each worker process renders with the module's own worker threads, as many as
KESTRINE_NUM_THREADS allows. Keep workers x threads per worker x KESTRINE_NUM_THREADS at most
the number of cores, or the processes take cores from each other. The local cluster sets
KESTRINE_NUM_THREADS to cores // (workers x threads per worker) in its workers; the workers of
a remote scheduler keep the value they were started with, which part one prints. Start them
with DASK_DISTRIBUTED__WORKER__PROFILE__ENABLED=False on the free-threaded interpreter (see
local_cluster).
"""

import argparse
import os
import pathlib
import sys
import time

import cloudpickle
import dask
import dask.array as da
import numpy as np
from distributed import Client, LocalCluster

import _kestrine_core as core

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import gallery_axes  # noqa: E402
from gallery_axes import PageMap, label_axes  # noqa: E402

# Workers elsewhere may not have this folder: the page helpers travel with the tasks that use
# them, as the functions of this script do.
cloudpickle.register_pickle_by_value(gallery_axes)

PAGE = (6.4 * 72, 4.8 * 72)
PLOT = (58.0, 34.0, 380.0, 260.0)  # x, y, w, h of the axes in points
DPI = 144.0
INK = (40, 40, 48, 255)
LINE = (31, 119, 180, 255)
BATCH = 10  # figures per task

# Part two's grid: bins over the plotted extent.
BINS = (160, 120)
EXTENT = (-4.0, 4.0, -3.5, 4.5)  # xlo, xhi, ylo, yhi


def framed(scene, page, title, xlabel, ylabel):
    """The outline of the axes of `page` (a PageMap) and its tick and axis labels."""
    x, y, w, h = page.rect
    scene.add_path([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], close=True,
                   stroke_color=INK, stroke_width=0.8)
    label_axes(scene, page.rect, core.nice_ticks(*page.xlim), core.nice_ticks(*page.ylim),
               page.page_x, page.page_y, xlabel=xlabel, ylabel=ylabel, title=title)


# ---- part one: many figures ----

def figure(seed):
    """A gallery-like figure drawn from the seed: a random walk and a scatter around it."""
    rng = np.random.default_rng(seed)
    t = np.linspace(0.0, 10.0, 400)
    walk = np.cumsum(rng.normal(scale=0.3, size=t.size))
    xs = rng.uniform(0.0, 10.0, 300)
    ys = np.interp(xs, t, walk) + rng.normal(scale=0.8, size=xs.size)
    lo, hi = min(walk.min(), ys.min()), max(walk.max(), ys.max())
    page = PageMap(PLOT, (0.0, 10.0), (lo, hi))
    lut = core.colormap_rgba_lut(core.colormap_table("viridis"), 1.0)
    scene = core.Scene(*PAGE)
    scene.begin_group(1, 0, 0, 1, 0, 0, clip=PLOT)
    scene.add_line_xform(t, walk, *page.xform, LINE, stroke_width=1.5)
    colors = core.map_colors_bytes(ys - np.interp(xs, t, walk), lut, -2.0, 2.0, "linear")
    scene.add_markers_xform_colored(xs, ys, *page.xform, "o", 4.0, colors)
    scene.end_group()
    framed(scene, page, f"Figure {seed}", "time (s)", "signal")
    return scene


def render_figures(seeds):
    """The PNG bytes of every seed's figure, in order, rendered in this process."""
    return [figure(seed).to_png(dpi=DPI) for seed in seeds]


def figures_on(client, seeds, batch=BATCH):
    """The same PNG bytes, rendered by the cluster's workers `batch` figures to a task: Dask
    spends about a millisecond of the scheduler's time on every task, which would be a large
    share of one figure's 20 ms, and takes it from the workers when they share its cores."""
    seeds = list(seeds)
    batches = [seeds[k:k + batch] for k in range(0, len(seeds), batch)]
    rendered = client.gather(client.map(render_figures, batches, pure=False))
    return [png for pngs in rendered for png in pngs]


def figures_per_second(render, seeds):
    start = time.perf_counter()
    count = len(render(seeds))
    return count / (time.perf_counter() - start)


def module_threads():
    """This process's cap on the module's threads (all cores when unset)."""
    return os.environ.get("KESTRINE_NUM_THREADS", f"unset, {os.cpu_count()} cores")


def compare_figures(client, count):
    render_figures([0])  # both sides read the font database before the clock starts
    client.run(render_figures, [0])
    here = figures_per_second(render_figures, range(count))
    there = figures_per_second(lambda seeds: figures_on(client, seeds), range(count))
    threads = client.run(module_threads)
    print(f"{count} figures: one process {here:.1f}/s, cluster {there:.1f}/s, "
          f"ratio {there / here:.2f}x")
    print(f"  {len(threads)} workers, KESTRINE_NUM_THREADS: "
          + ", ".join(sorted(set(threads.values()))))


# ---- part two: a 2D histogram of more points than any one call sees ----

def points(count, chunk, seed=7):
    """Two correlated coordinate arrays of `count` points in chunks of `chunk`."""
    rng = da.random.default_rng(seed)
    x = rng.standard_normal(count, chunks=chunk)
    y = 0.7 * x + 0.55 * rng.standard_normal(count, chunks=chunk) + 0.25 * x * x
    return x, y


def chunk_counts(x, y):
    """One chunk's histogram, as a block of a (chunks, ny, nx) array."""
    nx, ny = BINS
    return np.asarray(core.hist2d(x, y, nx, ny, *EXTENT)).reshape(1, ny, nx)


def summed_counts(x, y):
    """The (ny, nx) counts of all the points: each chunk binned where it lies, then summed."""
    nx, ny = BINS
    blocks = da.map_blocks(chunk_counts, x, y, new_axis=[1, 2],
                           chunks=((1,) * x.numblocks[0], (ny,), (nx,)),
                           meta=np.empty((0, 0, 0)))
    return blocks.sum(axis=0)


def density_figure(counts, title):
    """The counts (ny, nx, row 0 the lowest y) as a log-scaled colormapped image in axes."""
    xlo, xhi, ylo, yhi = EXTENT
    page = PageMap(PLOT, (xlo, xhi), (ylo, yhi))
    lut = core.colormap_rgba_lut(core.colormap_table("magma"), 1.0)
    shade = np.log10(1.0 + counts)
    ny, nx = counts.shape
    scene = core.Scene(*PAGE)
    scene.add_colormapped_image(shade.ravel(), nx, ny, 0.0, max(shade.max(), 1.0), lut, False,
                                *page.rect)
    framed(scene, page, title, "x", "y")
    return scene


def aggregate_points(count, chunk, out_dir):
    x, y = points(count, chunk)
    start = time.perf_counter()
    counts = summed_counts(x, y).compute()
    elapsed = time.perf_counter() - start
    title = f"{count:,} points in {x.numblocks[0]} chunks"
    png = density_figure(counts, title).to_png(dpi=DPI)
    out_dir.mkdir(parents=True, exist_ok=True)
    (out_dir / "hist2d.png").write_bytes(png)
    print(f"hist2d of {title}: {count / elapsed / 1e6:.1f} M points/s, "
          f"{int(counts.sum()):,} inside the grid -> {out_dir / 'hist2d.png'}")


# ---- the cluster ----

def local_cluster(workers, threads_per_worker):
    """Worker processes that share this machine's cores with their module threads."""
    cores = os.cpu_count() or 1
    threads = max(1, cores // (workers * threads_per_worker))
    # Distributed's sampling profiler reads the frames of running threads, which can crash the
    # free-threaded interpreter (CPython issue 152355). The scheduler, the nannies and, through
    # the nannies, the workers take this setting when they start.
    with dask.config.set({"distributed.worker.profile.enabled": False}):
        return LocalCluster(n_workers=workers, threads_per_worker=threads_per_worker,
                            processes=True, dashboard_address=None,
                            env={"KESTRINE_NUM_THREADS": str(threads)})


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("scheduler", nargs="?", help="address of a running scheduler")
    parser.add_argument("--figures", type=int, default=1000)
    parser.add_argument("--points", type=int, default=40_000_000)
    parser.add_argument("--chunk", type=int, default=2_000_000)
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="local worker processes (one per core by default)")
    parser.add_argument("--threads-per-worker", type=int, default=1)
    parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path("out/dask"))
    args = parser.parse_args(argv)

    cluster = None if args.scheduler else local_cluster(args.workers, args.threads_per_worker)
    try:
        with Client(args.scheduler or cluster) as client:
            compare_figures(client, args.figures)
            aggregate_points(args.points, args.chunk, args.out)
    finally:
        if cluster is not None:
            cluster.close()


if __name__ == "__main__":
    main()
