"""Autoscaling range scans: documented examples, non-finite handling, the first-seen rule for
signed zeros, argument errors, and a comparison with an independent scan on random data."""
import array
import inspect
import math
import random

import numpy as np
import pytest

from _kestrine_core import data_range, offset_range, paired_range, positive_range

inf = math.inf
nan = math.nan


def same(a, b):
    """Equal including the sign of zero, recursively through tuples."""
    if isinstance(a, tuple):
        return isinstance(b, tuple) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if a is None or b is None:
        return a is b
    return a == b and math.copysign(1.0, a) == math.copysign(1.0, b)


def ref_scan(candidates):
    """min/max with strict replacement, as one forward scan."""
    lo = hi = None
    for v in candidates:
        if lo is None:
            lo = hi = v
        else:
            if v < lo:
                lo = v
            if v > hi:
                hi = v
    return None if lo is None else (lo, hi)


def ref_offset(values, offsets, two_sided):
    out = []
    for v, o in zip(values, offsets):
        cands = ([v - o] if two_sided else []) + [v + o]
        out.extend(c for c in cands if math.isfinite(c))
    return ref_scan(out)


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: data_range([]), None),
        (lambda: data_range([nan, inf, -inf]), None),
        (lambda: data_range([3, nan, -1, inf]), (-1.0, 3.0)),
        (lambda: data_range([2.5]), (2.5, 2.5)),
        (lambda: data_range([1, -2, 3]), (-2.0, 3.0)),
        (lambda: data_range([0.0, -0.0]), (0.0, 0.0)),
        (lambda: data_range([-0.0, 0.0]), (-0.0, -0.0)),
        (lambda: positive_range([0, -1, 2, 5e-324]), (5e-324, 2.0)),
        (lambda: positive_range([0, -3]), None),
        (lambda: positive_range([inf, 4, nan]), (4.0, 4.0)),
        (lambda: paired_range([100, 1, 2], [nan, 5, 7]), ((1.0, 2.0), (5.0, 7.0))),
        (lambda: paired_range([1, 2, 3], [4]), ((1.0, 1.0), (4.0, 4.0))),
        (lambda: paired_range([nan, 1], [1, inf]), None),
        (lambda: paired_range([], []), None),
        (lambda: offset_range([1], [2]), (-1.0, 3.0)),
        (lambda: offset_range([1], [2], False), (3.0, 3.0)),
        (lambda: offset_range([1], [2], two_sided=False), (3.0, 3.0)),
        (lambda: offset_range([1, 10, 5], [1, nan, 1]), (0.0, 6.0)),
        (lambda: offset_range([1e308], [1e308]), (0.0, 0.0)),  # the sum overflows and is dropped
        (lambda: offset_range([1e308], [1e308], False), None),
        (lambda: offset_range([1, 2, 3], [0.5]), (0.5, 1.5)),
        (lambda: offset_range([0.0], [0.0]), (0.0, 0.0)),  # 0 - 0 is +0, seen first
        (lambda: offset_range([-0.0], [0.0]), (-0.0, -0.0)),  # -0 - 0 = -0, then -0 + 0 = +0
    ],
)
def test_documented_and_edge_cases(call, expected):
    assert same(call(), expected)


@pytest.mark.parametrize(
    "values",
    [
        [1.0, -2.5, 3.0],
        (1.0, -2.5, 3.0),
        [1, -2.5, 3],
        np.array([1.0, -2.5, 3.0]),
        np.array([1.0, -2.5, 3.0], dtype=">f8"),  # element-by-element route
        np.array([1.0, -2.5, 3.0], dtype=np.float32),
        np.array([1.0, 0.0, -2.5, 0.0, 3.0])[::2],  # non-contiguous
        array.array("d", [1.0, -2.5, 3.0]),
    ],
)
def test_numeric_array_kinds(values):
    assert data_range(values) == (-2.5, 3.0)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: data_range("abc"), "argument 'values': Can't extract `str` to `Vec`"),
        (lambda: positive_range(None), "argument 'values': 'None' is not an instance of 'Sequence'"),
        (lambda: paired_range([1], "x"), "argument 'ys': Can't extract `str` to `Vec`"),
        (lambda: offset_range([1], ["a"]), "argument 'offsets': must be real number, not str"),
        (lambda: offset_range([1], [1], 1), "argument 'two_sided': 'int' object is not an instance of 'bool'"),
    ],
)
def test_argument_errors_name_the_argument(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_signatures_and_keywords():
    assert str(inspect.signature(offset_range)) == "(values, offsets, two_sided=True)"
    assert str(inspect.signature(paired_range)) == "(xs, ys)"
    assert paired_range(ys=[1.0], xs=[2.0]) == ((2.0, 2.0), (1.0, 1.0))
    assert offset_range(values=[1], offsets=[2], two_sided=np.bool_(False)) == (3.0, 3.0)
    with pytest.raises(TypeError):
        data_range()


@pytest.mark.parametrize("seed", range(4))
def test_matches_independent_scan_on_random_data(seed):
    rng = random.Random(seed)
    pool = [nan, inf, -inf, 0.0, -0.0, 5e-324, -5e-324, 1e308, -1e308]
    n = rng.randrange(0, 300)
    xs = [rng.choice(pool) if rng.random() < 0.3 else rng.uniform(-100, 100) for _ in range(n)]
    ys = [rng.choice(pool) if rng.random() < 0.3 else rng.uniform(-100, 100) for _ in range(n + rng.randrange(-5, 5))]

    assert same(data_range(np.array(xs)), ref_scan(v for v in xs if math.isfinite(v)))
    assert same(positive_range(xs), ref_scan(v for v in xs if math.isfinite(v) and v > 0))
    pairs = [(x, y) for x, y in zip(xs, ys) if math.isfinite(x) and math.isfinite(y)]
    expected = None if not pairs else (ref_scan(p[0] for p in pairs), ref_scan(p[1] for p in pairs))
    assert same(paired_range(xs, ys), expected)
    for two_sided in (True, False):
        assert same(offset_range(xs, ys, two_sided), ref_offset(xs, ys, two_sided))
