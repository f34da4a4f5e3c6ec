"""Figures per second for 1,000 gallery-like figures (examples/dask_figures.py: axes with tick
and axis labels, a 400-point line and a 300-marker colormapped scatter on a 6.4 x 4.8 in page,
PNG at 144 dpi) in one process, which renders with all the module's threads, against a
LocalCluster of one worker process per core, each capped at one module thread by
KESTRINE_NUM_THREADS, ten figures to a task, the PNG bytes gathered back. The cluster's start
and each side's first figure (reading the font database) are outside the clock."""
import os
import pathlib
import sys

from distributed import Client

from timing import best_times

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "examples"))
import dask_figures  # noqa: E402

FIGURES = 1000


def main():
    workers = os.cpu_count() or 1
    seeds = range(FIGURES)
    with dask_figures.local_cluster(workers, 1) as cluster, Client(cluster) as client:
        dask_figures.render_figures([0])
        client.run(dask_figures.render_figures, [0])
        (here, there), _ = best_times(lambda: dask_figures.render_figures(seeds),
                                      lambda: dask_figures.figures_on(client, seeds), repeats=2)
    print(f"{FIGURES} figures: one process {FIGURES / here:6.1f}/s   LocalCluster of {workers} "
          f"worker processes {FIGURES / there:6.1f}/s   ratio {here / there:5.2f}x")


if __name__ == "__main__":
    main()
