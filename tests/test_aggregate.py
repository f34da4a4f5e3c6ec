"""Point aggregation into grids: counts against NumPy's histogram2d and bincount, the reductions
against NumPy's reductions per cell, every scale, categories, accumulation across calls, the Grid
object (views, pickling, merging) and the refusals."""
import math
import pickle
import re

import numpy as np
import pytest

import _kestrine_core as core
from address_limit import outcome_under_cap, skip_if_sanitized

W, H = 32, 24
X_RANGE, Y_RANGE = (-4.0, 4.0), (-3.0, 3.0)
# Enough points that the work is split between the workers (each share holds 65,536 or more).
N = 300_000


def symlog(threshold):
    """The symlog transform: linear (gain 10 / 9) within the threshold, logarithmic beyond."""
    def f(v):
        a = np.abs(v)
        with np.errstate(divide="ignore"):
            outside = np.sign(v) * threshold * (np.log(a / threshold) / math.log(10) + 10 / 9)
        return np.where(a <= threshold, v * (10 / 9), outside)
    return f


SCALES = {
    "linear": lambda v: v,
    "log": np.log10,
    "logit": lambda v: np.log10(v / (1 - v)),
    "symlog": symlog(1.0),
    "symlog:0.5": symlog(0.5),
}


def reference_cells(xs, ys, width=W, height=H, x_range=X_RANGE, y_range=Y_RANGE,
                    x_scale="linear", y_scale="linear"):
    """Each point's cell index, row-major with x fastest, or -1: the binning rule written out."""
    def bins(v, lo, hi, n, f):
        with np.errstate(invalid="ignore", divide="ignore"):
            fv, flo, fhi = f(np.asarray(v, float)), f(np.float64(lo)), f(np.float64(hi))
            inside = (fv >= flo) & (fv <= fhi)
            position = np.where(inside, (fv - flo) * (n / (fhi - flo)), 0)
        return np.where(inside, np.minimum(position.astype(np.int64), n - 1), -1)
    ix = bins(xs, *x_range, width, SCALES[x_scale])
    iy = bins(ys, *y_range, height, SCALES[y_scale])
    return np.where((ix >= 0) & (iy >= 0), ix + width * iy, -1)


def reduce_per_cell(cells, values, reduction):
    keep = (cells >= 0) & ~np.isnan(values)
    cells, values = cells[keep], values[keep]
    size = W * H
    if reduction in ("sum", "mean"):
        sums = np.bincount(cells, weights=values, minlength=size)
        counts = np.bincount(cells, minlength=size).astype(float)
        result = sums if reduction == "sum" else np.stack([sums, counts])
    else:
        result = np.full(size, np.nan)
        ufunc = np.fmin if reduction == "min" else np.fmax
        ufunc.at(result, cells, values)
    return result.reshape(-1, H, W).squeeze(0) if reduction != "mean" else result.reshape(2, H, W)


@pytest.fixture(scope="module")
def points():
    rng = np.random.default_rng(7)
    xs = rng.normal(0, 2, N)
    ys = rng.normal(0, 1.5, N)
    # Points on every edge, on the upper limits, just outside, and not finite.
    edges_x = np.linspace(*X_RANGE, W + 1)
    edges_y = np.linspace(*Y_RANGE, H + 1)
    xs[:W + 1], ys[:W + 1] = edges_x, 0.0
    xs[W + 1:W + H + 2], ys[W + 1:W + H + 2] = 0.5, edges_y
    xs[200:205] = [math.nan, math.inf, -math.inf, 4.0000001, -4.0000001]
    ys[205:210] = [math.nan, math.inf, -math.inf, 3.0000001, -3.0000001]
    return xs, ys


def test_counts_equal_numpy_histogram2d_whatever_the_array_form(points):
    xs, ys = points
    # The edges of these ranges (steps of 0.25) are exact, so NumPy's searchsorted and our rule
    # agree on every point, the edges included; the upper limits are closed in both.
    expected, _, _ = np.histogram2d(ys, xs, bins=[H, W], range=[Y_RANGE, X_RANGE])
    table = {
        "float64": (xs, ys),
        "float32": (xs.astype(np.float32), ys.astype(np.float32)),
        "strided": (np.stack([xs, ys], 1)[:, 0], np.stack([ys, xs], 1)[:, 0]),
        "reversed": (xs[::-1].copy()[::-1], ys[::-1].copy()[::-1]),
        "list": (xs[:5000].tolist(), ys[:5000].tolist()),
    }
    for form, (x, y) in table.items():
        grid = np.asarray(core.aggregate_points(x, y, W, H, X_RANGE, Y_RANGE))
        assert grid.shape == (H, W) and grid.dtype == np.uint64, form
        if form == "float32":
            want = np.bincount(reference_cells(x, y).clip(-1) + 1, minlength=W * H + 1)[1:]
            assert np.array_equal(grid.ravel(), want), form
        elif form == "list":
            want, _, _ = np.histogram2d(y, x, bins=[H, W], range=[Y_RANGE, X_RANGE])
            assert np.array_equal(grid, want), form
        else:
            assert np.array_equal(grid, expected), form


@pytest.mark.parametrize("x_scale, x_range", [
    ("log", (0.01, 100.0)), ("logit", (0.05, 0.95)), ("symlog", (-50.0, 50.0)),
    ("symlog:0.5", (-50.0, 50.0))])
def test_counts_on_every_scale(x_scale, x_range):
    rng = np.random.default_rng(3)
    lo, hi = x_range
    if x_scale == "log":
        xs = 10 ** rng.uniform(-2.5, 2.5, N)
    else:
        xs = rng.uniform(lo - 0.1 * (hi - lo), hi + 0.1 * (hi - lo), N)
    ys = rng.uniform(-1, 1, N)
    # Outside the scale's domain: zero and negatives for log, 0 and 1 for logit.
    xs[:3] = [0.0, -1.0, 1.0]
    grid = core.aggregate_points(xs, ys, W, H, x_range, (-1.0, 1.0), x_scale=x_scale,
                                 y_scale="linear")
    cells = reference_cells(xs, ys, x_range=x_range, y_range=(-1.0, 1.0), x_scale=x_scale)
    want = np.bincount(cells + 1, minlength=W * H + 1)[1:].reshape(H, W)
    assert np.array_equal(np.asarray(grid), want)


@pytest.mark.parametrize("reduction", ["sum", "mean", "min", "max"])
def test_value_reductions_equal_numpy_per_cell(points, reduction):
    xs, ys = points
    rng = np.random.default_rng(11)
    values = rng.uniform(-100, 100, N)
    values[::97] = math.nan  # NaN values count nowhere
    for form in (values, values.astype(np.float32)):
        grid = np.asarray(core.aggregate_points(xs, ys, W, H, X_RANGE, Y_RANGE,
                                                reduction=reduction, values=form))
        want = reduce_per_cell(reference_cells(xs, ys), form.astype(float), reduction)
        assert grid.dtype == np.float64 and grid.shape == want.shape
        if reduction in ("min", "max"):
            assert np.array_equal(grid, want, equal_nan=True)  # empty cells are NaN
        else:
            # Sums of uniform floats in another order: equal to rounding.
            np.testing.assert_allclose(grid, want, rtol=1e-12, atol=1e-9)


def test_presence_and_categories(points):
    xs, ys = points
    cells = reference_cells(xs, ys)
    grid = np.asarray(core.aggregate_points(xs, ys, W, H, X_RANGE, Y_RANGE, reduction="any"))
    assert grid.dtype == np.bool_
    assert np.array_equal(grid.ravel(), np.bincount(cells + 1, minlength=W * H + 1)[1:] > 0)

    k = 5
    categories = np.random.default_rng(5).integers(0, k, N)
    for dtype in (np.int8, np.uint16, np.int32, np.int64, np.uint64):
        planes = np.asarray(core.aggregate_points(
            xs, ys, W, H, X_RANGE, Y_RANGE, categories=categories.astype(dtype),
            category_count=k))
        assert planes.shape == (k, H, W)
        for c in range(k):
            mine = cells[categories == c]
            want = np.bincount(mine + 1, minlength=W * H + 1)[1:].reshape(H, W)
            assert np.array_equal(planes[c], want), (dtype, c)


@pytest.mark.parametrize("reduction", ["count", "sum", "mean", "min", "max", "any", "category"])
def test_chunks_accumulate_into_the_grid_of_one_call(points, reduction):
    xs, ys = points
    rng = np.random.default_rng(2)
    # Whole values: their sums are exact in any order, so the combination must be exact.
    values = rng.integers(-1000, 1000, N).astype(float)
    categories = rng.integers(0, 3, N)

    def call(lo, hi, **kw):
        args = {}
        if reduction == "category":
            args = dict(categories=categories[lo:hi], category_count=3)
        elif reduction in ("sum", "mean", "min", "max"):
            args = dict(reduction=reduction, values=values[lo:hi])
        elif reduction == "any":
            args = dict(reduction="any")
        return core.aggregate_points(xs[lo:hi], ys[lo:hi], W, H, X_RANGE, Y_RANGE, **args, **kw)

    whole = np.asarray(call(0, N))
    bounds = np.linspace(0, N, 11).astype(int)
    into = call(bounds[0], bounds[1])
    assert call(bounds[1], bounds[2], out=into) is into
    merged = pickle.loads(pickle.dumps(call(bounds[2], bounds[3])))
    for lo, hi in zip(bounds[3:-1], bounds[4:]):
        merged.merge(call(lo, hi))
    into.merge(merged)
    assert np.array_equal(np.asarray(into), whole, equal_nan=True)

    # A NumPy array of the grid's shape and type accumulates the same way.
    array = np.zeros_like(whole) if reduction not in ("min", "max") else np.full_like(whole, np.nan)
    for lo, hi in zip(bounds[:-1], bounds[1:]):
        assert call(lo, hi, out=array) is array
    assert np.array_equal(array, whole, equal_nan=True)


def test_hist2d_with_an_infinite_limit_counts_in_the_first_column():
    # (x - -inf) / inf is NaN: the rule takes a position that is not positive as 0, in the vector
    # lanes as in the last few points a block leaves to plain code.
    rng = np.random.default_rng(6)
    xs, ys = rng.normal(0, 3, 1003), rng.uniform(0, 100, 1003)
    counts = np.asarray(core.hist2d(xs, ys, 12, 3, -math.inf, 100.0, 0.0, 100.0)).reshape(3, 12)
    assert counts[:, 1:].sum() == 0
    assert counts[:, 0].tolist() == np.histogram(ys, 3, (0.0, 100.0))[0].tolist()


def test_grid_object():
    grid = core.Grid(4, 3, "min")
    view = np.asarray(grid)
    assert view.shape == (3, 4) and np.isnan(view).all()
    core.aggregate_points([0.5], [0.5], 4, 3, (0.0, 4.0), (0.0, 3.0), "min", values=[7.0],
                          out=grid)
    assert view[0, 0] == 7.0  # the view shares the grid's memory
    assert (grid.width, grid.height, grid.reduction, grid.category_count) == (4, 3, "min", 0)
    assert np.asarray(core.Grid(2, 2, "mean")).shape == (2, 2, 2)
    assert np.asarray(core.Grid(2, 2, category_count=3)).shape == (3, 2, 2)
    copy = pickle.loads(pickle.dumps(grid))
    assert np.array_equal(np.asarray(copy), view, equal_nan=True)
    counts = core.aggregate_points([1.0, 1.0], [1.0, 1.0], 2, 2, (0.0, 2.0), (0.0, 2.0))
    counts.merge(counts)
    assert np.asarray(counts).tolist() == [[0, 0], [0, 4]]
    with pytest.raises(ValueError, match="does not merge into a 2 x 2 grid of counts"):
        counts.merge(core.Grid(2, 2, "sum"))
    with pytest.raises(ValueError, match="state holds 3 bytes"):
        core.Grid(2, 2).__setstate__(b"abc")


def refusal_cases():
    xs = np.arange(10.0)
    ok = dict(xs=xs, ys=xs, width=10, height=10, x_range=(0.0, 10.0), y_range=(0.0, 10.0))
    return [
        (dict(x_range=(1.0, 1.0)), ValueError,
         r"^x_range must be two finite numbers \(lo, hi\) with lo < hi; got \(1, 1\)$"),
        (dict(y_range=(5.0, 2.0)), ValueError, "y_range must be .* got \\(5, 2\\)"),
        (dict(x_range=(0.0, math.inf)), ValueError, "x_range must be .* got \\(0, inf\\)"),
        (dict(x_range=(math.nan, 1.0)), ValueError, "x_range must be .* got \\(NaN, 1\\)"),
        (dict(x_scale="log"), ValueError,
         r"^x_range \(0, 10\) does not lie within the domain of the log scale$"),
        (dict(y_scale="loq"), ValueError, "y_scale must be 'linear', .* got 'loq'"),
        (dict(ys=xs[:7]), ValueError,
         "^ys has 7 entries but xs has 10: point 7 is missing from ys$"),
        (dict(reduction="sum", values=np.arange(11.0)), ValueError,
         "^values has 11 entries but xs has 10: point 10 is missing from xs$"),
        (dict(categories=[0, 1, 2, 3, 4, 5, 2, 9, -1, 0], category_count=6), ValueError,
         r"^categories\[7\] lies outside \[0, 6\)$"),
        (dict(categories=[0] * 10), ValueError, "categories and category_count go together"),
        (dict(reduction="median"), ValueError, "reduction must be one of .* got 'median'"),
        (dict(reduction="mean"), ValueError, "^reduction 'mean' reduces values: pass them$"),
        (dict(values=xs), ValueError, "^reduction 'count' reads no values"),
        (dict(reduction="sum", values=xs, categories=[0] * 10, category_count=2), ValueError,
         "counts by category take the count reduction, not 'sum'"),
        (dict(width=0), ValueError, "needs a grid of at least one cell; got width=0, height=10"),
        (dict(width=2**31, height=1), ValueError, "aggregate_points makes grids of at most "
         "2147483646 cells over all their planes; got 2147483648 x 1 x 1"),
        (dict(width=50_000, categories=[0] * 10, category_count=5000), ValueError,
         "got 50000 x 10 x 5000"),
        (dict(xs=np.arange(10, dtype=np.complex128)), TypeError,
         "expected float64 or float32 values"),
        (dict(categories=np.zeros(10), category_count=1), TypeError, "expected integers"),
        (dict(xs=np.zeros((4, 5))[:, :2].T), TypeError, "a strided one of several dimensions"),
    ], ok


@pytest.mark.parametrize("case", range(len(refusal_cases()[0])))
def test_refusals_name_the_argument(case):
    cases, ok = refusal_cases()
    change, error, message = cases[case]
    with pytest.raises(error, match=message):
        core.aggregate_points(**{**ok, **change})


@skip_if_sanitized
def test_a_grid_beyond_the_memory_available_is_refused_up_front():
    # 20,000 x 20,000 means take 6.4 GB, and as much again for the workers' grids.
    call = ("k.aggregate_points(np.zeros(3), np.zeros(3), 20_000, 20_000, (0.0, 1.0), (0.0, 1.0), "
            "'mean', values=np.zeros(3))")
    assert re.fullmatch(r"aggregate_points would need \d+\.\d GB for 20000 x 20000 cells, more "
                        r"than the \d+\.\d GB of memory available; reduce width and height",
                        outcome_under_cap(call))


def test_a_grid_that_does_not_fit_is_refused_before_anything_is_written():
    xs = np.arange(10.0)
    base = dict(x_range=(0.0, 10.0), y_range=(0.0, 10.0))
    grid = core.aggregate_points(xs, xs, 10, 10, **base)
    before = np.asarray(grid).copy()
    wrong = [
        (dict(out=core.Grid(10, 10, "sum")), ValueError,
         "'out' is a 10 x 10 grid of sums; this call makes a 10 x 10 grid of counts"),
        (dict(out=np.zeros((10, 9), np.uint64)), ValueError, r"shaped \(10, 9\), but"),
        (dict(out=np.zeros((10, 10), np.float64)), TypeError, "array of uint64"),
        (dict(out=np.zeros((10, 10), np.uint64)[:, ::-1]), TypeError, "C-contiguous"),
        (dict(out=bytes(800)), TypeError, "expected a Grid or a writable array"),
        (dict(categories=[0] * 9 + [3], category_count=3,
              out=core.Grid(10, 10, category_count=3)), ValueError, r"categories\[9\]"),
    ]
    for change, error, message in wrong:
        with pytest.raises(error, match=message):
            core.aggregate_points(xs, xs, 10, 10, **base, **change)
    categories_out = wrong[-1][0]["out"]
    assert not np.asarray(categories_out).any()
    assert np.array_equal(np.asarray(grid), before)


# --- lines ---------------------------------------------------------------------------------

def crossed_cells(xs, ys, width, height, x_range, y_range):
    """The cells a polyline passes through for a positive length, by clipping each segment to
    each cell of its bounding box: a reference independent of the cell walk."""
    cells = set()
    gx = (np.asarray(xs, float) - x_range[0]) / (x_range[1] - x_range[0]) * width
    gy = (np.asarray(ys, float) - y_range[0]) / (y_range[1] - y_range[0]) * height

    def span(a, b, lo, hi):  # the parameters t in [0, 1] where a + t (b - a) lies in [lo, hi]
        if a == b:
            return (0.0, 1.0) if lo <= a <= hi else (1.0, 0.0)
        t0, t1 = (lo - a) / (b - a), (hi - a) / (b - a)
        return min(t0, t1), max(t0, t1)

    for k in range(len(gx) - 1):
        x0, y0, x1, y1 = gx[k], gy[k], gx[k + 1], gy[k + 1]
        if not np.isfinite([x0, y0, x1, y1]).all():
            continue
        for ix in range(max(int(min(x0, x1)), 0), min(int(max(x0, x1)) + 1, width)):
            for iy in range(max(int(min(y0, y1)), 0), min(int(max(y0, y1)) + 1, height)):
                sx, sy = span(x0, x1, ix, ix + 1), span(y0, y1, iy, iy + 1)
                if min(1.0, sx[1], sy[1]) - max(0.0, sx[0], sy[0]) > 1e-12:
                    cells.add((iy, ix))
    return cells


def test_each_line_counts_once_in_every_cell_it_passes_through():
    rng = np.random.default_rng(9)
    width, height, x_range, y_range = 24, 16, (0.0, 1.0), (-2.0, 2.0)
    xs = np.linspace(-0.1, 1.1, 12)  # the ends lie outside the range
    ys = rng.normal(0, 1.2, (40, 12))
    ys[3, 5] = np.nan  # a gap
    ys[7, :] = 0.3  # a level line, which lies along one row
    want = np.zeros((height, width), np.uint64)
    for line in ys:
        for iy, ix in crossed_cells(xs, line, width, height, x_range, y_range):
            want[iy, ix] += 1
    shared = np.asarray(core.aggregate_lines(xs, ys, width, height, x_range, y_range))
    assert np.array_equal(shared, want)
    # The same lines as paths with offsets: float32 columns of one (n, 2) array, strided.
    points = np.stack([np.tile(xs, 40), ys.ravel()], 1).astype(np.float32)
    flat = core.aggregate_lines(points[:, 0], points[:, 1], width, height, x_range, y_range,
                                offsets=np.arange(0, 481, 12))
    same = core.aggregate_lines(xs.astype(np.float32), ys.astype(np.float32), width, height,
                                x_range, y_range)
    assert np.array_equal(np.asarray(flat), np.asarray(same))
    # A line that turns back over its own cells counts once in each.
    zigzag = core.aggregate_lines([0.5, 3.5, 0.5, 3.5], [0.5, 0.5, 0.6, 0.6], 4, 2, (0.0, 4.0),
                                  (0.0, 2.0))
    assert np.asarray(zigzag).tolist() == [[1, 1, 1, 1], [0, 0, 0, 0]]


def test_antialiased_lines_and_accumulation():
    # A level line through the cell centres covers its row fully and nothing else.
    grid = np.asarray(core.aggregate_lines([0.0, 8.0], [2.5, 2.5], 8, 5, (0.0, 8.0), (0.0, 5.0),
                                           antialias=True))
    assert grid.dtype == np.float64
    assert np.allclose(grid[2], 1.0) and np.allclose(np.delete(grid, 2, 0), 0.0)
    # Halfway between two rows, the pen's coverage is shared evenly.
    grid = np.asarray(core.aggregate_lines([0.0, 8.0], [3.0, 3.0], 8, 5, (0.0, 8.0), (0.0, 5.0),
                                           antialias=True))
    assert np.allclose(grid[2], 0.5) and np.allclose(grid[3], 0.5)
    rng = np.random.default_rng(1)
    xs = np.linspace(0, 1, 50)
    ys = np.cumsum(rng.normal(0, 0.1, (30, 50)), axis=1)
    for antialias in (False, True):
        whole = np.asarray(core.aggregate_lines(xs, ys, 20, 20, (0.0, 1.0), (-2.0, 2.0),
                                                antialias=antialias))
        into = core.aggregate_lines(xs, ys[:10], 20, 20, (0.0, 1.0), (-2.0, 2.0),
                                    antialias=antialias)
        core.aggregate_lines(xs, ys[10:], 20, 20, (0.0, 1.0), (-2.0, 2.0), antialias=antialias,
                             out=into)
        assert np.allclose(np.asarray(into), whole, rtol=0, atol=1e-12)
        assert into.reduction == ("sum" if antialias else "count")


@pytest.mark.parametrize("arguments, message", [
    (dict(ys=np.zeros(7)),
     r"^ys holds 7 values, not whole lines of 3 points \(the length of xs\)$"),
    (dict(ys=np.zeros(3), offsets=[0, 2]), "offsets must run from 0 to the number of points, 3"),
    (dict(ys=np.zeros(3), offsets=[0, 2, 1, 3]), r"^offsets\[2\] is 1, below offsets\[1\] = 2$"),
    (dict(ys=np.zeros(2), offsets=[0, 3]), "^ys has 2 entries but xs has 3"),
    (dict(ys=np.zeros(6), x_range=(2.0, 1.0)), "x_range must be"),
])
def test_line_refusals(arguments, message):
    call = dict(xs=np.arange(3.0), width=4, height=4, x_range=(0.0, 3.0), y_range=(0.0, 1.0))
    call.update(arguments)
    with pytest.raises(ValueError, match=message):
        core.aggregate_lines(**call)
