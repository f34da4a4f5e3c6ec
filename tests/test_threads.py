"""The scene borrow flag under real concurrency."""
import sys
import threading

import pytest

import _kestrine_core as core
from helpers import long_add, needs_free_threading, run_while
from scenes import busy_scene


def test_adding_while_rendering_fails_at_once():
    scene = busy_scene(core)
    error, png = run_while(lambda: scene.to_png(dpi=300), scene.end_group)
    assert error is not None and str(error) == "Already borrowed"
    assert png.startswith(b"\x89PNG")


@needs_free_threading
def test_reading_while_adding_fails_at_once():
    scene = core.Scene(10, 10)
    error, _ = run_while(long_add(scene), lambda: scene.to_png(dpi=1))
    assert error is not None and str(error) == "Already mutably borrowed"


@needs_free_threading
def test_adding_while_adding_fails():
    scene = core.Scene(10, 10)
    error, _ = run_while(long_add(scene), lambda: scene.add_path([]))
    assert error is not None and str(error) == "Already borrowed"


def test_concurrent_renders_of_one_scene():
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


def test_borrow_released_after_errors():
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
from scenes import busy_scene, image_page, wave_scenes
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
        # OpenBLAS, under NumPy, starts threads of its own on the GIL build: one is counted here.
        env = dict(os.environ, KESTRINE_NUM_THREADS=workers, OPENBLAS_NUM_THREADS="1")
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


@pytest.mark.parametrize("setting", ["10000000", "2000000000", "99999999999",
                                     "9" * 40, "0", "-3", "+2", ""])
def test_a_thread_setting_beyond_the_cores_or_unreadable_is_clamped_quietly(setting):
    # The setting is a cap: above the cores it means every core, and nothing else of it may reach
    # the pool's library (which once crashed on a huge request and warns on any large one).
    import os
    import subprocess

    code = ("import os, _kestrine_core as c\n"
            "s = c.Scene(400, 300)\n"
            "s.add_path([(0, 0), (400, 300)], stroke_color=(0, 0, 0, 255))\n"
            "assert s.to_png(dpi=300).startswith(b'\\x89PNG')\n"
            "print(len(os.listdir('/proc/self/task')))\n")
    env = dict(os.environ, KESTRINE_NUM_THREADS=setting)
    result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    assert int(result.stdout) <= os.cpu_count()
