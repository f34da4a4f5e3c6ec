"""The Dask example, examples/dask_figures.py, on a LocalCluster of two worker processes: the
workers render the bytes this process renders, the 2D histogram summed over the chunks of a
dask.array has the counts of one call over all the points, and the script runs against the
address of a running scheduler."""
import io
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest
from distributed import Client
from PIL import Image

import _kestrine_core as core

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples"
sys.path.insert(0, str(EXAMPLES))
import dask_figures  # noqa: E402

# A 6.4 x 4.8 in page at 144 dpi.
FIGURE_PIXELS = (922, 691)


@pytest.fixture(scope="module")
def client():
    with dask_figures.local_cluster(workers=2, threads_per_worker=1) as cluster:
        with Client(cluster) as client:
            yield client


def decoded_size(png):
    image = Image.open(io.BytesIO(png))
    image.load()
    return image.size


def test_workers_render_the_bytes_this_process_renders(client):
    seeds = range(10)
    pngs = dask_figures.figures_on(client, seeds, batch=3)  # the last task holds one figure
    assert pngs == dask_figures.render_figures(seeds)
    assert len(set(pngs)) == len(pngs)  # each seed draws its own figure
    assert {decoded_size(png) for png in pngs} == {FIGURE_PIXELS}
    # Both workers are processes of their own, each capped at one module thread.
    assert sorted(client.run(dask_figures.module_threads).values()) == ["1", "1"]


def test_a_scene_built_here_renders_the_same_on_a_worker(client):
    scene = dask_figures.figure(3)
    there = client.submit(core.Scene.to_png, scene, dpi=dask_figures.DPI).result()
    assert [there] == dask_figures.render_figures([3])


def test_counts_summed_over_chunks_are_those_of_one_call_over_all_points(client):
    x, y = dask_figures.points(1_200_000, 150_000)
    assert x.numblocks == (8,)
    counts = client.compute(dask_figures.summed_counts(x, y)).result()
    all_x, all_y = x.compute(scheduler="sync"), y.compute(scheduler="sync")
    nx, ny = dask_figures.BINS
    xlo, xhi, ylo, yhi = dask_figures.EXTENT
    one_call = np.asarray(core.hist2d(all_x, all_y, nx, ny, xlo, xhi, ylo, yhi))
    assert counts.shape == (ny, nx)
    assert (counts == one_call.reshape(ny, nx)).all()
    expected, _, _ = np.histogram2d(all_y, all_x, bins=(ny, nx), range=((ylo, yhi), (xlo, xhi)))
    assert (counts == expected).all()


def test_the_script_runs_on_the_workers_of_a_scheduler_address(client, tmp_path):
    out = subprocess.run(
        [sys.executable, str(EXAMPLES / "dask_figures.py"), client.scheduler.address,
         "--figures", "20", "--points", "600000", "--chunk", "100000", "--out", str(tmp_path)],
        capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert out.returncode == 0, out.stderr
    assert re.search(r"^20 figures: one process [\d.]+/s, cluster [\d.]+/s, ratio [\d.]+x$",
                     out.stdout, re.M), out.stdout
    assert "2 workers, KESTRINE_NUM_THREADS: 1\n" in out.stdout
    x, y = (v.compute(scheduler="sync") for v in dask_figures.points(600_000, 100_000))
    xlo, xhi, ylo, yhi = dask_figures.EXTENT
    inside = int(((x >= xlo) & (x <= xhi) & (y >= ylo) & (y <= yhi)).sum())
    assert "hist2d of 600,000 points in 6 chunks: " in out.stdout
    assert f" {inside:,} inside the grid -> " in out.stdout
    assert decoded_size((tmp_path / "hist2d.png").read_bytes()) == FIGURE_PIXELS
