"""Helpers of the tests that race threads over one scene or run code in a fresh interpreter."""
import subprocess
import sys
import textwrap
import threading
import time

import pytest

# An append converts its arguments without letting go of the interpreter, so with the
# interpreter lock no other thread runs while it holds the borrow.
needs_free_threading = pytest.mark.skipif(
    getattr(sys, "_is_gil_enabled", lambda: True)(),
    reason="appends overlap other calls only without the interpreter lock",
)


def run_while(work, probe, seconds=60):
    """Runs `work` over and over in a thread while calling `probe` until the probe raises
    RuntimeError (or `seconds` pass); returns that error and the last result of `work`.
    Repeating the work leaves nothing to the race between the two threads' start, however busy
    the machine; a work call that meets the probe's borrow as it begins is tried again."""
    stop = threading.Event()
    results = []

    def target():
        while not stop.is_set() or not results:
            try:
                results.append(work())
            except RuntimeError:
                continue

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


def long_add(scene):
    """A function that adds 1.5 million points to `scene`: one long hold of its borrow."""
    points = [(1.0, 2.0), (3.0, 4.0)] * 750_000

    def add():
        scene.add_path(points, fill_color=(0, 0, 0, 255))

    return add


def run_python(code, env=None):
    """Runs `code` in a fresh interpreter with the module on its path; returns its stdout."""
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                            text=True, timeout=300, env=env)
    assert result.returncode == 0, result.stderr
    return result.stdout
