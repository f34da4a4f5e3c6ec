"""The scene borrow flag under real concurrency."""
import sys
import threading
import time

import pytest

# An append converts its arguments without letting go of the interpreter, so with the
# interpreter lock no other thread runs while it holds the borrow.
needs_free_threading = pytest.mark.skipif(
    getattr(sys, "_is_gil_enabled", lambda: True)(),
    reason="appends overlap other calls only without the interpreter lock",
)


def busy_scene(core):
    scene = core.Scene(1000, 800)
    for k in range(3000):
        x, y = (k * 37) % 1000, (k * 53) % 800
        scene.add_path([(x, y), (x + 60, y + 10), (x + 20, y + 70)], fill_color=(k % 256, 50, 90, 200),
                       stroke_color=(0, 0, 0, 255), stroke_width=2.0, close=True)
    return scene


def run_while(work, probe):
    """Runs `work` in a thread and calls `probe` until it raises or the work ends."""
    started = threading.Event()
    outcome = {}

    def target():
        started.set()
        outcome["result"] = work()

    thread = threading.Thread(target=target)
    thread.start()
    started.wait()
    error = None
    while thread.is_alive() and error is None:
        try:
            probe()
        except RuntimeError as raised:
            error = raised
    thread.join()
    return error, outcome.get("result")


def refused_while_exporting(export, probe, seconds=60):
    """Runs `export` over and over in a thread while calling `probe` until the probe raises
    RuntimeError (or `seconds` pass); returns that error and one finished export. Repeating the
    export leaves nothing to the race between the two threads' start."""
    stop = threading.Event()
    results = []

    def target():
        while not stop.is_set() or not results:
            try:
                results.append(export())
            except RuntimeError:
                continue  # the probe held the scene as this export began

    thread = threading.Thread(target=target)
    thread.start()
    error = None
    deadline = time.monotonic() + seconds
    while error is None and time.monotonic() < deadline:
        try:
            probe()
        except RuntimeError as raised:
            error = raised
    stop.set()
    thread.join()
    return error, results[-1]


def test_adding_while_rendering_fails_at_once(core):
    scene = busy_scene(core)
    error, png = refused_while_exporting(lambda: scene.to_png(dpi=300), scene.end_group)
    assert error is not None and str(error) == "Already borrowed"
    assert png.startswith(b"\x89PNG")


def long_add(scene):
    """A function that adds 1.5 million points to `scene`, trying again while a probe's call
    holds the borrow when the add starts."""
    points = [(1.0, 2.0), (3.0, 4.0)] * 750_000

    def add_until_it_lands():
        while True:
            try:
                return scene.add_path(points, fill_color=(0, 0, 0, 255))
            except RuntimeError:
                continue

    return add_until_it_lands


@needs_free_threading
def test_reading_while_adding_fails_at_once(core):
    scene = core.Scene(10, 10)
    error, _ = run_while(long_add(scene), lambda: scene.to_png(dpi=1))
    assert error is not None and str(error) == "Already mutably borrowed"


@needs_free_threading
def test_adding_while_adding_fails(core):
    scene = core.Scene(10, 10)
    error, _ = run_while(long_add(scene), lambda: scene.add_path([]))
    assert error is not None and str(error) == "Already borrowed"


def test_concurrent_renders_of_one_scene(core):
    scene = busy_scene(core)
    expected = scene.to_png(dpi=100)
    results = []
    threads = [threading.Thread(target=lambda: results.append(scene.to_png(dpi=100))) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected] * 4
    scene.end_group()  # the borrow is free again once every render returned


def test_borrow_released_after_errors(core):
    scene = core.Scene(40000, 40000)
    with pytest.raises(ValueError):
        scene.to_png(dpi=72)
    with pytest.raises(TypeError):
        scene.add_path("x")
    scene.add_path([(0, 0), (1, 1)])
    assert core.Scene(1, 1).to_png(dpi=72)


WORKER_RUN = """
import hashlib, os, sys
import _kestrine_core as core
sys.path.insert(0, {tests!r})
from test_threads import busy_scene
from test_images import image_page
from test_animation import wave_scenes
digest = hashlib.sha256()
for dpi in (72, 150):
    digest.update(busy_scene(core).to_png(dpi=dpi))
    digest.update(image_page(core).to_png(dpi=dpi))
values = [((k * 7919) % 10007) / 10007 for k in range(300_000)]
digest.update(repr(core.histogram(values, 97)).encode())
digest.update(repr(core.hist2d(values, values[::-1], 40, 30, 0, 1, 0, 1)).encode())
lut = core.colormap_rgba_lut(core.colormap_table("viridis"), 1.0)
digest.update(repr(core.map_colors(values, lut, 0, 1, "linear")).encode())
frames = wave_scenes(core, frames=4, width=400, height=300)
digest.update(core.scenes_to_gif(frames, 2.0, 4))
digest.update(core.scenes_to_apng(frames, 144.0, 1, 25))
print(digest.hexdigest(), len(os.listdir("/proc/self/task")))
"""


def test_output_is_the_same_with_one_worker_and_with_many():
    import os
    import pathlib
    import subprocess

    code = WORKER_RUN.format(tests=str(pathlib.Path(__file__).parent))
    digests, threads = {}, {}
    for workers in ("1", "4", "not a number"):
        env = dict(os.environ, KESTRINE_NUM_THREADS=workers)
        result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                                text=True, timeout=600)
        assert result.returncode == 0, result.stderr
        digests[workers], count = result.stdout.split()
        threads[workers] = int(count)
    assert len(set(digests.values())) == 1, digests
    # One worker is the calling thread alone; a setting that is not a count is ignored.
    assert threads["1"] == 1
    if os.cpu_count() > 1:
        assert threads["4"] > 1 and threads["not a number"] > 1
