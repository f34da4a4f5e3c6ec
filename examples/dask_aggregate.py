"""A billion points to a picture on a Dask cluster: the points are made on the workers, each
chunk is aggregated where it lies into a Grid, the grids are merged in a tree on the workers, and
the one grid that comes back is shaded and drawn into axes with a colour bar.

    python examples/dask_aggregate.py                      # a LocalCluster on this machine
    python examples/dask_aggregate.py tcp://host:8786      # the workers of a running scheduler
    options: --points 1000000000 --chunk 10000000 --reduction count --how eq_hist
             --source array|dataframe --workers N --out out/dask

--source array makes the coordinates as dask.array chunks; --source dataframe as the partitions
of a dask.dataframe with the columns x, y, value and category. Either way a task aggregates one
chunk (aggregate_points reads its arrays in place: a pandas column or a NumPy chunk costs no copy)
and only grids travel: 800 x 600 cells, 3.8 MB, whatever the number of points. Counts, presence
and extremes combine exactly; sums and means combine exactly whenever the values' sums are
exactly representable (whole numbers, as here for the value column).

Sizing: as for examples/dask_figures.py, the local cluster gives each worker process
cores // workers module threads through KESTRINE_NUM_THREADS. Making the points takes most of the
time: NumPy takes about a second per ten million points here, the aggregation a sixtieth of that.
"""

import argparse
import os
import pathlib
import sys
import time

import dask
import dask.array as da
import dask.dataframe as dd
import numpy as np
import pandas as pd
from distributed import Client

import _kestrine_core as core

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from dask_figures import local_cluster  # noqa: E402
from gallery_aggregate import shaded_figure  # noqa: E402

WIDTH, HEIGHT = 800, 600
X_RANGE, Y_RANGE = (-4.0, 4.0), (-3.0, 3.0)
CATEGORIES = 4
CATEGORY_NAMES = ["x < 0, y < 0", "x > 0, y < 0", "x < 0, y > 0", "x > 0, y > 0"]
DPI = 144.0
# Grids merged per task of the tree: few enough that a task stays short, enough that the tree
# stays shallow.
FAN_IN = 8
VALUE_REDUCTIONS = ("sum", "mean", "min", "max")


# ---- the points, made on the workers ----

def make_chunk(seed, size):
    """One chunk's columns: correlated coordinates, a whole-numbered value and the quadrant as
    category, all cheap to make, so that the clock measures aggregation more than making."""
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(size)
    y = 0.6 * x + 0.8 * rng.standard_normal(size)
    value = np.round(10 * (np.abs(x) + np.abs(y)))
    category = (x > 0).astype(np.int64) + 2 * (y > 0)
    return x, y, value, category


def array_points(count, chunk, seed=11):
    """The columns as dask.arrays whose chunks are made on the workers."""
    sizes = [min(chunk, count - start) for start in range(0, count, chunk)]
    columns = [[], [], [], []]
    for k, size in enumerate(sizes):
        made = dask.delayed(make_chunk, nout=4, pure=True)(seed + k, size)
        for column, part, dtype in zip(columns, made, (float, float, float, np.int64)):
            column.append(da.from_delayed(part, (size,), dtype=dtype))
    return tuple(da.concatenate(column) for column in columns)


def frame_points(count, chunk, seed=11):
    """The columns as the partitions of a dask.dataframe made on the workers."""
    starts = range(0, count, chunk)

    def partition(start):
        x, y, value, category = make_chunk(seed + start // chunk, min(chunk, count - start))
        return pd.DataFrame({"x": x, "y": y, "value": value, "category": category})

    meta = pd.DataFrame({"x": [0.0], "y": [0.0], "value": [0.0], "category": [0]}).iloc[:0]
    return dd.from_map(partition, list(starts), meta=meta)


# ---- aggregation per chunk and the merge tree ----

def aggregate_chunk(x, y, value, category, reduction):
    """One chunk's grid. The columns are read where they lie."""
    if reduction == "category":
        return core.aggregate_points(x, y, WIDTH, HEIGHT, X_RANGE, Y_RANGE, categories=category,
                                     category_count=CATEGORIES)
    values = value if reduction in VALUE_REDUCTIONS else None
    return core.aggregate_points(x, y, WIDTH, HEIGHT, X_RANGE, Y_RANGE, reduction,
                                 values=values)


def aggregate_frame_partition(frame, reduction):
    return aggregate_chunk(frame["x"].to_numpy(), frame["y"].to_numpy(),
                           frame["value"].to_numpy(), frame["category"].to_numpy(), reduction)


def merged(*grids):
    """The first grid with the others merged into it."""
    first = grids[0]
    for grid in grids[1:]:
        first.merge(grid)
    return first


def merge_tree(grids, fan_in=FAN_IN):
    """One delayed grid from many, merged FAN_IN at a time on the workers."""
    while len(grids) > 1:
        grids = [dask.delayed(merged, pure=True)(*grids[k:k + fan_in])
                 for k in range(0, len(grids), fan_in)]
    return grids[0]


def aggregate_array(x, y, value, category, reduction):
    """The grid of dask.array columns (chunked alike), as one delayed object."""
    parts = zip(x.to_delayed(), y.to_delayed(), value.to_delayed(), category.to_delayed())
    return merge_tree([dask.delayed(aggregate_chunk, pure=True)(*columns, reduction)
                       for columns in parts])


def aggregate_frame(frame, reduction):
    """The grid of a dask.dataframe with columns x, y, value and category."""
    return merge_tree([dask.delayed(aggregate_frame_partition, pure=True)(part, reduction)
                       for part in frame.to_delayed()])


# ---- the run ----

def run(client, count, chunk, reduction, how, source, out_dir):
    if source == "array":
        grid = aggregate_array(*array_points(count, chunk), reduction)
    else:
        grid = aggregate_frame(frame_points(count, chunk), reduction)
    start = time.perf_counter()
    grid = client.compute(grid).result()
    elapsed = time.perf_counter() - start
    chunks = -(-count // chunk)
    title = f"{reduction} of {count:,} points in {chunks} chunks ({source})"
    out_dir.mkdir(parents=True, exist_ok=True)
    path = out_dir / f"aggregate_{reduction}_{source}.png"
    scene = shaded_figure(grid, how, title, X_RANGE, Y_RANGE, CATEGORY_NAMES)
    path.write_bytes(scene.to_png(dpi=DPI))
    print(f"{title}: {count / elapsed / 1e6:,.1f} M points/s made and aggregated "
          f"({elapsed:.2f} s) -> {path}")
    return grid


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("scheduler", nargs="?", help="address of a running scheduler")
    parser.add_argument("--points", type=int, default=1_000_000_000)
    parser.add_argument("--chunk", type=int, default=10_000_000)
    parser.add_argument("--reduction", default="count",
                        choices=["count", "any", *VALUE_REDUCTIONS, "category"])
    parser.add_argument("--how", default="eq_hist", choices=["linear", "log", "cbrt", "eq_hist"])
    parser.add_argument("--source", default="array", choices=["array", "dataframe"])
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path("out/dask"))
    args = parser.parse_args(argv)

    cluster = None if args.scheduler else local_cluster(args.workers, 1)
    try:
        with Client(args.scheduler or cluster) as client:
            run(client, args.points, args.chunk, args.reduction, args.how, args.source, args.out)
    finally:
        if cluster is not None:
            cluster.close()


if __name__ == "__main__":
    main()
