"""The Dask aggregation example, examples/dask_aggregate.py, on a LocalCluster of two worker
processes: 10^6 points in 10 chunks, aggregated per chunk and merged in a tree on the workers,
give exactly the grid of one call over all the points, for every reduction and both sources."""
import pathlib
import sys

import io

import numpy as np
import pytest
from distributed import Client
from PIL import Image

import _kestrine_core as core

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "examples"))
import dask_aggregate  # noqa: E402
from dask_figures import local_cluster  # noqa: E402

POINTS, CHUNK = 1_000_000, 100_000


@pytest.fixture(scope="module")
def client():
    with local_cluster(workers=2, threads_per_worker=1) as cluster:
        with Client(cluster) as client:
            yield client


@pytest.fixture(scope="module")
def columns():
    """All the points in this process, made chunk by chunk as the workers make them."""
    chunks = [dask_aggregate.make_chunk(11 + k, CHUNK) for k in range(POINTS // CHUNK)]
    return [np.concatenate(parts) for parts in zip(*chunks)]


@pytest.mark.parametrize("reduction", ["count", "any", "sum", "mean", "min", "max", "category"])
def test_chunks_merged_on_the_workers_equal_one_call(client, columns, reduction):
    x, y, value, category = columns
    whole = np.asarray(dask_aggregate.aggregate_chunk(x, y, value, category, reduction))
    points = dask_aggregate.array_points(POINTS, CHUNK, seed=11)
    grid = client.compute(dask_aggregate.aggregate_array(*points, reduction)).result()
    assert isinstance(grid, core.Grid)
    assert np.array_equal(np.asarray(grid), whole, equal_nan=True)
    frame = dask_aggregate.frame_points(POINTS, CHUNK, seed=11)
    grid = client.compute(dask_aggregate.aggregate_frame(frame, reduction)).result()
    assert np.array_equal(np.asarray(grid), whole, equal_nan=True)


def test_the_example_draws_its_figure(client, tmp_path):
    grid = dask_aggregate.run(client, 300_000, 50_000, "count", "eq_hist", "array", tmp_path)
    assert int(np.asarray(grid).sum()) > 0.9 * 300_000
    image = Image.open(io.BytesIO((tmp_path / "aggregate_count_array.png").read_bytes()))
    assert image.size == (1037, 691)
    # The shaded points are drawn: far from the page's white in the middle of the axes.
    assert sum(image.convert("RGB").getpixel((480, 340))) < 600
