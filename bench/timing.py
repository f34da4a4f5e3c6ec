"""Wall-clock timing shared by the benchmarks."""
import math
import subprocess
import sys
import time


def best_time(work, repeats=5):
    """The best time of `repeats` calls of work(). Freeing what a call returns is not part of
    the call, so the clock stops first."""
    best = math.inf
    for _ in range(repeats):
        start = time.perf_counter()
        result = work()
        elapsed = time.perf_counter() - start
        del result
        best = min(best, elapsed)
    return best


def best_times(first, second, repeats=5):
    """The best times of two contenders run in turns, so that a passing load on the machine hits
    both alike, and each one's last result."""
    best = [math.inf, math.inf]
    results = [None, None]
    for _ in range(repeats):
        for k, work in enumerate((first, second)):
            results[k] = None  # the previous result is freed outside the clock
            start = time.perf_counter()
            results[k] = work()
            best[k] = min(best[k], time.perf_counter() - start)
    return best, results


def first_two_calls(call, setup=""):
    """The times of the first and the second run of the statement `call` in a fresh interpreter,
    after `setup`; both may name the module as `core`. The first pays what a process pays once."""
    code = "\n".join([
        "import time",
        "import _kestrine_core as core",
        setup,
        "times = []",
        "for _ in range(2):",
        "    start = time.perf_counter()",
        f"    {call}",
        "    times.append(time.perf_counter() - start)",
        "print(*times)",
    ])
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    first, second = (float(t) for t in out.stdout.split())
    return first, second
