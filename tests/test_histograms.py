"""Histograms, 2D histograms, hexagonal bins and kernel density: documented examples, limits
and messages, and comparisons with NumPy and with the binning formulas written out here."""
import inspect
import math
import re
import threading

import numpy as np
import pytest

from _kestrine_core import gaussian_kde, hexbin, hist2d, histogram
from address_limit import outcome_under_cap, skip_if_sanitized

inf = math.inf
nan = math.nan
SQRT3 = 1.7320508075688772


# --- independent references -----------------------------------------------------------------

def ref_histogram(values, bins, rng=None, density=False):
    v = np.asarray(values, dtype=float)
    n = max(bins, 1)
    finite = v[np.isfinite(v)]
    if rng is not None:
        lo, hi = rng
    elif finite.size:
        lo, hi = finite.min(), finite.max()
    else:
        lo, hi = 0.0, 1.0
    if not (math.isfinite(lo) and math.isfinite(hi)):
        lo, hi = 0.0, 1.0
    if lo == hi:
        hi = lo + 1.0
    w = (hi - lo) / n
    edges = lo + np.arange(n + 1, dtype=float) * w
    with np.errstate(invalid="ignore"):
        kept = v[(lo <= v) & (v <= hi)]
    idx = np.minimum(np.floor((kept - lo) / w), n - 1).astype(np.int64)
    counts = np.bincount(idx, minlength=n).astype(float)
    if density and kept.size * w != 0:
        counts = counts / (kept.size * w)
    return edges, counts


def ref_hist2d(xs, ys, nx, ny, xlo, xhi, ylo, yhi):
    n = min(len(xs), len(ys))
    x = np.asarray(xs, dtype=float)[:n]
    y = np.asarray(ys, dtype=float)[:n]
    wx = xhi - xlo if xlo < xhi else 1.0
    wy = yhi - ylo if ylo < yhi else 1.0
    with np.errstate(invalid="ignore"):
        keep = np.isfinite(x) & np.isfinite(y) & (xlo <= x) & (x <= xhi) & (ylo <= y) & (y <= yhi)
    ix = np.clip(np.floor((x[keep] - xlo) / wx * nx), 0, nx - 1).astype(np.int64)
    iy = np.clip(np.floor((y[keep] - ylo) / wy * ny), 0, ny - 1).astype(np.int64)
    return np.bincount(ix + nx * iy, minlength=nx * ny).astype(float)


def round_half_away(u):
    f = np.floor(u)
    c = np.ceil(u)
    return np.where(u >= 0, f + (u - f >= 0.5), c - (c - u >= 0.5))


def widen(lo, hi):
    a, b = min(lo, hi), max(lo, hi)
    if not b > a:
        if a == 0 and b == 0:
            a, b = -0.1, 0.1
        else:
            a, b = a - 0.1 * abs(a), b + 0.1 * abs(b)
    return a, b


def ref_hexbin(xs, ys, gridsize, xlo, xhi, ylo, yhi):
    nx = max(gridsize, 1)
    ny = max(int(math.floor(nx / SQRT3)), 1)
    xmin, xmax = widen(xlo, xhi)
    ymin, ymax = widen(ylo, yhi)
    q = 1e-9 * (xmax - xmin)
    xmin, xmax = xmin - q, xmax + q
    sx, sy = (xmax - xmin) / nx, (ymax - ymin) / ny
    n = min(len(xs), len(ys))
    x = np.asarray(xs, dtype=float)[:n]
    y = np.asarray(ys, dtype=float)[:n]
    keep = np.isfinite(x) & np.isfinite(y)
    u = (x[keep] - xmin) / sx
    w = (y[keep] - ymin) / sy
    ru, rw = round_half_away(u), round_half_away(w)
    fu, fw = np.floor(u), np.floor(w)
    d1 = (u - ru) ** 2 + 3 * (w - rw) ** 2
    d2 = (u - fu - 0.5) ** 2 + 3 * (w - fw - 0.5) ** 2
    first = d1 <= d2
    c1 = np.zeros((ny + 1, nx + 1))
    ok1 = first & (ru >= 0) & (ru <= nx) & (rw >= 0) & (rw <= ny)
    np.add.at(c1, (rw[ok1].astype(int), ru[ok1].astype(int)), 1)
    c2 = np.zeros((ny, nx))
    ok2 = ~first & (fu >= 0) & (fu < nx) & (fw >= 0) & (fw < ny)
    np.add.at(c2, (fw[ok2].astype(int), fu[ok2].astype(int)), 1)
    cells = [(xmin + ix * sx, ymin + iy * sy, c1[iy, ix]) for iy in range(ny + 1) for ix in range(nx + 1)]
    cells += [(xmin + (ix + 0.5) * sx, ymin + (iy + 0.5) * sy, c2[iy, ix]) for iy in range(ny) for ix in range(nx)]
    return cells, sx, sy


def ref_kde(samples, grid, bandwidth):
    s = np.asarray(samples, dtype=float)
    g = np.asarray(grid, dtype=float)
    n = s.size
    if n == 0:
        return np.zeros(g.size)
    h = bandwidth
    if not h > 0:
        mean = math.fsum(samples) / n
        h = math.sqrt(sum((v - mean) ** 2 for v in samples) / n) * n ** -0.2
        if not h > 0:
            h = 1.0
    z = (g[:, None] - s[None, :]) / h
    return np.exp(-0.5 * z * z).sum(axis=1) / (n * h * math.sqrt(2 * math.pi))


# --- histogram ------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "args, kwargs, edges, counts",
    [
        (([1, 2, 3, 4], 3), {}, [1, 2, 3, 4], [1, 1, 2]),
        (([1, 2, 3, 4], 3), {"density": True}, [1, 2, 3, 4], [0.25, 0.25, 0.5]),
        (([1, 2, 3], 0), {}, [1, 3], [3]),
        (([5, 5], 2), {}, [5, 5.5, 6], [2, 0]),
        (([nan, inf], 2), {}, [0, 0.5, 1], [0, 0]),
        (([], 2), {}, [0, 0.5, 1], [0, 0]),
        (([], 2), {"density": True}, [0, 0.5, 1], [0, 0]),
        (([1.5, 2], 2), {"range": (2, 1)}, [2, 1.5, 1], [0, 0]),
        (([0, 1, 2, 3, -inf, nan], 2), {"range": (1, 3)}, [1, 2, 3], [1, 2]),
        (([0.5], 2), {"range": (nan, 1)}, [0, 0.5, 1], [0, 1]),
        (([0.5], 2), {"range": (3, 3)}, [3, 3.5, 4], [0, 0]),
        (([-0.0, 0.0], 1), {}, [0, 1], [2]),
    ],
)
def test_histogram_examples(args, kwargs, edges, counts):
    e, c = histogram(*args, **kwargs)
    assert e == edges and c == counts
    assert all(isinstance(x, float) for x in e + c)


def test_histogram_last_edge_is_computed_not_copied():
    e, _ = histogram([0.1, 0.7], 3, range=(0.1, 0.7))
    assert e == [0.1 + i * ((0.7 - 0.1) / 3) for i in range(4)]


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("bins", [1, 7, 100, 5000])
def test_histogram_matches_numpy_and_formula(seed, bins):
    rng = np.random.default_rng(seed)
    v = rng.normal(size=300_000)  # several worker chunks
    v[rng.integers(0, v.size, 50)] = nan
    v[rng.integers(0, v.size, 5)] = inf
    e, c = histogram(v, bins)
    ref_e, ref_c = ref_histogram(v, bins)
    assert e == ref_e.tolist() and c == ref_c.tolist()
    finite = v[np.isfinite(v)]
    np_c, np_e = np.histogram(finite, bins)
    assert np.allclose(e, np_e, rtol=0, atol=1e-12)
    assert np.abs(np.asarray(c) - np_c).sum() <= 2  # a value on an edge may round either way
    e, c = histogram(v, bins, range=(-1.0, 2.0), density=True)
    ref_e, ref_c = ref_histogram(v, bins, (-1.0, 2.0), True)
    assert e == ref_e.tolist() and c == ref_c.tolist()


def test_histogram_argument_errors():
    with pytest.raises(OverflowError):
        histogram([1.0], 2**64)
    with pytest.raises(OverflowError):
        histogram([1.0], -1)
    with pytest.raises(TypeError, match="^argument 'values': Can't extract `str` to `Vec`$"):
        histogram("1 2", 2)
    with pytest.raises(ValueError, match="^expected tuple of length 2, but got tuple of length 3$"):
        histogram([1.0], 2, range=(0, 1, 2))
    with pytest.raises(TypeError, match="^argument 'range': 'list' object is not an instance of 'tuple'$"):
        histogram([1.0], 2, range=[0, 1])
    with pytest.raises(TypeError, match="^argument 'density'"):
        histogram([1.0], 2, density=1)


# --- hist2d ---------------------------------------------------------------------------------

def test_hist2d_examples():
    assert hist2d([0, 1, 0.5], [0, 1, 0.5], 2, 1, 0, 1, 0, 1) == [1, 2]
    assert hist2d([0, 1, 0.5, 1.5], [0, 1, 0.5, 0.5], 2, 1, 0, 1, 0, 1) == [1, 2]
    assert hist2d([], [], 2, 3, 0, 1, 0, 1) == [0.0] * 6
    # reversed limits count nothing; equal limits use a width of 1
    assert hist2d([0.5], [0.5], 2, 2, 1, 0, 0, 1) == [0.0] * 4
    assert hist2d([2, 2], [0, 1], 1, 2, 2, 2, 0, 1) == [1, 1]
    # x fastest: the point in column 1, row 2 lands at 1 + 3 * 2
    grid = hist2d([1.5], [2.5], 3, 4, 0, 3, 0, 4)
    assert grid.index(1.0) == 1 + 3 * 2
    # lengths differ: only the common prefix counts; non-finite points are dropped
    assert hist2d([0.1, 0.2, 0.3], [0.1, nan], 1, 1, 0, 1, 0, 1) == [1]


@pytest.mark.parametrize("nx, ny", [(0, 1), (1, 0), (0, 0)])
def test_hist2d_zero_bins(nx, ny):
    with pytest.raises(ValueError) as info:
        hist2d([1], [1], nx, ny, 0, 1, 0, 1)
    assert str(info.value) == "hist2d needs at least one bin on each axis; got nx=0 or ny=0"


@pytest.mark.parametrize("n, gigabytes", [(100000, "80.0"), (10**6, "8000.0")])
def test_hist2d_allocation_guard(n, gigabytes):
    with pytest.raises(MemoryError) as info:
        hist2d([1], [1], n, n, 0, 1, 0, 1)
    assert str(info.value) == (f"hist2d would allocate {n} x {n} bins ({gigabytes} GB, limit 4 GB); "
                               "reduce the resolution or the bin count")


@pytest.mark.parametrize("seed", range(3))
def test_hist2d_matches_numpy_and_formula(seed):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=400_000)
    y = 0.5 * x + rng.normal(size=x.size)
    x[:10] = nan
    got = np.asarray(hist2d(x, y, 30, 20, -2, 2, -3, 3))
    assert np.array_equal(got, ref_hist2d(x, y, 30, 20, -2, 2, -3, 3))
    np_counts, _, _ = np.histogram2d(x[10:], y[10:], bins=(30, 20), range=((-2, 2), (-3, 3)))
    assert np.abs(got.reshape(20, 30) - np_counts.T).sum() <= 4


# --- hexbin ---------------------------------------------------------------------------------

@pytest.mark.parametrize("gridsize, nx, ny", [(10, 10, 5), (1, 1, 1), (0, 1, 1), (2, 2, 1), (100, 100, 57)])
def test_hexbin_lattice_sizes(gridsize, nx, ny):
    cells, sx, sy = hexbin([], [], gridsize, 0, 1, 0, 1)
    assert len(cells) == (nx + 1) * (ny + 1) + nx * ny
    assert all(c[2] == 0.0 for c in cells)
    assert sy == 1.0 / ny
    assert cells[0] == (0 - 1e-9, 0.0, 0.0)


def test_hexbin_examples():
    cells, sx, sy = hexbin([], [], 10, 0, 1, 0, 1)
    assert len(cells) == 116
    cells, sx, sy = hexbin([2.0], [0.5], 1, 2, 2, 0, 1)
    xmin = 1.8 - 1e-9 * (2.2 - 1.8)
    assert cells[0][0] == xmin and cells[1][0] == 2.2 + 1e-9 * (2.2 - 1.8)
    assert sx == (cells[1][0] - xmin)
    # the point sits in the middle: lattice 2 (the last cell) holds it
    assert [c[2] for c in cells] == [0, 0, 0, 0, 1]
    cells, _, _ = hexbin([0.0], [0.0], 1, 0, 0, 0, 0)
    assert cells[0][:2] == (-0.1 - 2e-10, -0.1)
    # reversed limits are ordered, not rejected
    assert hexbin([0.2], [0.3], 4, 1, 0, 1, 0) == hexbin([0.2], [0.3], 4, 0, 1, 0, 1)


@pytest.mark.parametrize("seed", range(3))
def test_hexbin_matches_formula(seed):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=200_000)
    y = x + rng.normal(size=x.size)
    x[:5] = [nan, inf, 50.0, -50.0, 1e300]
    cells, sx, sy = hexbin(x, y, 25, -3, 3, -4, 4)
    ref_cells, ref_sx, ref_sy = ref_hexbin(x, y, 25, -3, 3, -4, 4)
    assert (sx, sy) == (ref_sx, ref_sy)
    assert cells == ref_cells
    # every point of the covered rectangle is counted exactly once
    inside = np.isfinite(x) & (np.abs(x) <= 3) & (np.abs(y) <= 4)
    assert sum(c[2] for c in cells) >= inside.sum()


# --- gaussian_kde ---------------------------------------------------------------------------

def test_kde_examples():
    one = 1 / math.sqrt(2 * math.pi)
    assert gaussian_kde([0], [0], 1) == [pytest.approx(one, rel=1e-15)]
    assert gaussian_kde([0, 0], [0], 0) == gaussian_kde([0, 0], [0], 1)
    assert gaussian_kde([], [1, 2, 3], 1) == [0.0, 0.0, 0.0]
    assert gaussian_kde([1, 2], [], 1) == []
    assert all(math.isnan(d) for d in gaussian_kde([0, nan], [0, 1], 1))
    assert all(math.isnan(d) for d in gaussian_kde([0, nan], [0, 1], 0))


@pytest.mark.parametrize("bandwidth", [0.3, 0.0, -1.0])
def test_kde_matches_formula(bandwidth):
    rng = np.random.default_rng(7)
    samples = rng.normal(size=3000).tolist()
    grid = np.linspace(-4, 4, 301).tolist()
    got = gaussian_kde(samples, grid, bandwidth)
    assert np.allclose(got, ref_kde(samples, grid, bandwidth), rtol=1e-12, atol=0)


def test_kde_reads_arrays_item_by_item():
    big_endian = np.array([0.0, 1.0], dtype=">f8")
    assert gaussian_kde(big_endian, np.array([0.5]), 1) == gaussian_kde([0.0, 1.0], [0.5], 1)
    with pytest.raises(TypeError, match="^argument 'grid': Can't extract `str` to `Vec`$"):
        gaussian_kde([0.0], "0", 1)
    with pytest.raises(TypeError, match="^argument 'samples': 'float' object is not an instance of 'Sequence'$"):
        gaussian_kde(1.0, [0.0], 1)


# --- memory ---------------------------------------------------------------------------------

def need(what, request, advice):
    return (rf"^{what} would need \d+\.\d GB for {request}, more than the \d+\.\d GB of memory "
            rf"available; {advice}$")


@pytest.mark.parametrize("function, args, message", [
    (histogram, ([1.0, 2.0], 10**12), need("histogram", "1000000000000 bins", "reduce bins")),
    (histogram, ([1.0, 2.0], 2**64 - 1),
     need("histogram", "18446744073709551615 bins", "reduce bins")),
    (hexbin, ([0.5], [0.5], 10**6, 0, 1, 0, 1),
     need("hexbin", "gridsize 1000000", "reduce gridsize")),
    (hexbin, ([0.5], [0.5], 2**64 - 1, 0, 1, 0, 1),
     need("hexbin", "gridsize 18446744073709551615", "reduce gridsize")),
])
def test_request_beyond_any_memory_is_refused(function, args, message):
    with pytest.raises(MemoryError) as info:
        function(*args)
    assert re.match(message, str(info.value))


@skip_if_sanitized
@pytest.mark.parametrize("call, outcome", [
    # Refused before a single counter is zeroed, though under the fixed cap of hist2d.
    ("k.hist2d([1], [1], 22135, 22135, 0, 1, 0, 1)",
     need("hist2d", "22135 x 22135 bins", "reduce nx and ny")),
    # The counts and edges alone fit in the room; their Python floats do not.
    ("k.histogram([1.0], 4 * 10**7)", need("histogram", "40000000 bins", "reduce bins")),
    ("k.hexbin([0.5], [0.5], 5000, 0, 1, 0, 1)", need("hexbin", "gridsize 5000", "reduce gridsize")),
    ("k.hist2d([1], [1], 3000, 3000, 0, 1, 0, 1)", "^no MemoryError$"),
])
def test_requests_are_weighed_against_the_memory_available(call, outcome):
    assert re.match(outcome, outcome_under_cap(call))


# --- shared ---------------------------------------------------------------------------------

def test_signatures():
    assert str(inspect.signature(histogram)) == "(values, bins, range=None, density=False)"
    assert str(inspect.signature(hist2d)) == "(xs, ys, nx, ny, xlo, xhi, ylo, yhi)"
    assert str(inspect.signature(hexbin)) == "(xs, ys, gridsize, xlo, xhi, ylo, yhi)"
    assert str(inspect.signature(gaussian_kde)) == "(samples, grid, bandwidth)"


def test_concurrent_calls_from_threads_agree():
    rng = np.random.default_rng(3)
    x = rng.normal(size=200_000)
    y = rng.normal(size=x.size)
    expected = (histogram(x, 50), hist2d(x, y, 20, 20, -3, 3, -3, 3), hexbin(x, y, 15, -3, 3, -3, 3))
    results = []

    def work():
        results.append((histogram(x, 50), hist2d(x, y, 20, 20, -3, 3, -3, 3), hexbin(x, y, 15, -3, 3, -3, 3)))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected] * 4
