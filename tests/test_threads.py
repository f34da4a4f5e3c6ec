"""The scene borrow flag under real concurrency."""
import sys
import threading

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


def test_adding_while_rendering_fails_at_once(core):
    scene = busy_scene(core)
    error, png = run_while(lambda: scene.to_png(dpi=300), lambda: scene.end_group())
    assert error is not None and str(error) == "Already borrowed"
    assert png.startswith(b"\x89PNG")


@needs_free_threading
def test_reading_while_adding_fails_at_once(core):
    scene = core.Scene(10, 10)
    points = [(1.0, 2.0), (3.0, 4.0)] * 750_000

    def add_until_it_lands():
        while True:  # the probe's renders may hold the borrow when the add starts
            try:
                return scene.add_path(points, fill_color=(0, 0, 0, 255))
            except RuntimeError:
                continue

    error, _ = run_while(add_until_it_lands, lambda: scene.to_png(dpi=1))
    assert error is not None and str(error) == "Already mutably borrowed"


@needs_free_threading
def test_adding_while_adding_fails(core):
    scene = core.Scene(10, 10)
    points = [(1.0, 2.0)] * 1_500_000
    error, _ = run_while(lambda: scene.add_path(points), lambda: scene.add_path([]))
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
