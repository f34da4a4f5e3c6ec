"""Shading of aggregated grids: the transfer functions against NumPy written out here, the image's
orientation and transparency, the colour bar's values, spreading, categories and the refusals."""
import numpy as np
import pytest

import _kestrine_core as core

# A table whose entry k is (k, 255 - k, 7, 255): an entry is read back from its red byte.
RAMP = bytes(b for k in range(256) for b in (k, 255 - k, 7, 255))


def counts_grid(counts):
    """A Grid of counts equal to `counts` (rows from the lowest y up), built through points."""
    counts = np.asarray(counts)
    height, width = counts.shape
    ys, xs = np.nonzero(counts)
    repeats = counts[ys, xs]
    return core.aggregate_points(np.repeat(xs + 0.5, repeats), np.repeat(ys + 0.5, repeats),
                                 width, height, (0.0, float(width)), (0.0, float(height)))


def image(rgba, grid):
    return np.frombuffer(rgba, np.uint8).reshape(grid.height, grid.width, 4)


def eq_hist_positions(values):
    """Histogram equalisation over the non-empty cells: the share of cells at or below each
    value, with the lowest value at 0 and the highest at 1."""
    ordered = np.sort(values)
    at_or_below = np.searchsorted(ordered, values, side="right")
    lowest = np.searchsorted(ordered, ordered[0], side="right")
    return (at_or_below - lowest) / (len(values) - lowest)


TRANSFERS = {
    "linear": lambda v, lo, hi: (v - lo) / (hi - lo),
    "log": lambda v, lo, hi: (np.log10(v) - np.log10(lo)) / (np.log10(hi) - np.log10(lo)),
    "cbrt": lambda v, lo, hi: (np.cbrt(v) - np.cbrt(lo)) / (np.cbrt(hi) - np.cbrt(lo)),
}


@pytest.mark.parametrize("how", ["linear", "log", "cbrt", "eq_hist"])
def test_cells_take_the_table_entry_of_their_position(how):
    rng = np.random.default_rng(4)
    counts = rng.integers(0, 60, (9, 13)) ** 2
    counts[counts < 100] = 0  # empty cells among them
    grid = counts_grid(counts)
    rgba, table_values = core.shade_grid(grid, RAMP, how)
    pixels = image(rgba, grid)[::-1]  # rows from the top of the range down
    full = counts > 0
    values = counts[full].astype(float)
    lo, hi = values.min(), values.max()
    if how == "eq_hist":
        positions = eq_hist_positions(values)
    else:
        positions = TRANSFERS[how](values, lo, hi)
    assert np.array_equal(pixels[full][:, 0], np.floor(positions * 255 + 0.5).astype(np.uint8))
    assert (pixels[full][:, 3] == 255).all() and not pixels[~full].any()
    # The colour bar: the ends of the span, and values that rise along the table.
    assert table_values[0] == lo and table_values[-1] == pytest.approx(hi, rel=1e-12)
    assert len(table_values) == 256 and np.all(np.diff(table_values) >= 0)
    if how == "eq_hist":
        # Each table entry names the least value shaded at or beyond it.
        for k in (1, 64, 128, 200):
            shaded_beyond = values[positions >= k / 255 - 1e-12]
            assert table_values[k] == shaded_beyond.min()
    else:
        inverse = {"linear": lambda t: lo + t * (hi - lo),
                   "log": lambda t: 10 ** (np.log10(lo) + t * (np.log10(hi) - np.log10(lo))),
                   "cbrt": lambda t: (np.cbrt(lo) + t * (np.cbrt(hi) - np.cbrt(lo))) ** 3}[how]
        np.testing.assert_allclose(table_values, inverse(np.arange(256) / 255), rtol=1e-12)


def test_span_min_alpha_and_value_grids():
    grid = counts_grid([[1, 2, 3, 4, 100]])
    rgba, values = core.shade_grid(grid, RAMP, "linear", span=(2.0, 4.0))
    assert image(rgba, grid)[0, :, 0].tolist() == [0, 0, 128, 255, 255]
    assert values[0] == 2.0 and values[-1] == 4.0
    # A table that fades to transparent: non-empty cells keep at least min_alpha.
    faded = bytes(b for k in range(256) for b in (k, k, k, k))
    rgba, _ = core.shade_grid(grid, faded, "linear", min_alpha=90)
    assert image(rgba, grid)[0, :, 3].tolist() == [90, 90, 90, 90, 255]
    # A mean is shaded by sum over count; an empty cell of it stays transparent.
    mean = core.aggregate_points([0.5, 0.5, 2.5], [0.5, 0.5, 0.5], 3, 1, (0.0, 3.0), (0.0, 1.0),
                                 "mean", values=[1.0, 3.0, 12.0])
    rgba, values = core.shade_grid(mean, RAMP, "linear")
    assert image(rgba, mean)[0, :, 0].tolist() == [0, 0, 255]
    assert image(rgba, mean)[0, 1].tolist() == [0, 0, 0, 0] and values[0] == 2.0


def test_extremes_beyond_the_largest_span_are_shaded_at_the_ends():
    # The span of the finite values is wider than the largest double; the infinite ones take the
    # ends of the table. Equalisation over 65,536 bins of that span cannot tell the cells apart:
    # it puts all of them in its first bin, at the top of the table.
    grid = core.aggregate_points([0.5, 1.5, 2.5, 3.5], [0.5] * 4, 4, 1, (0.0, 4.0), (0.0, 1.0),
                                 "max", values=[-1e308, 1e308, np.inf, -np.inf])
    for how, red in (("linear", [0, 255, 255, 0]), ("cbrt", [0, 255, 255, 0]),
                     ("eq_hist", [255] * 4)):
        rgba, _ = core.shade_grid(grid, RAMP, how)
        assert image(rgba, grid)[0, :, 0].tolist() == red, how


def test_spread_fills_the_empty_disc_with_the_highest_cell():
    counts = np.zeros((11, 11), int)
    counts[5, 5] = 9
    counts[5, 7] = 3
    grid = counts_grid(counts)
    rgba, _ = core.shade_grid(grid, RAMP, "linear", spread=2)
    alpha = image(rgba, grid)[::-1, :, 3] > 0
    ys, xs = np.mgrid[0:11, 0:11]
    near = lambda cy, cx: (ys - cy) ** 2 + (xs - cx) ** 2 <= 4
    assert np.array_equal(alpha, near(5, 5) | near(5, 7))
    red = image(rgba, grid)[::-1, :, 0]
    # (5, 6) lies within both: the higher cell's colour wins; the lower keeps its own.
    assert red[5, 6] == red[5, 5] == 255 and red[5, 7] == 0 and red[5, 9] == 0


def test_categories_mix_their_colours_by_count():
    xs = [0.5] * 4 + [1.5] * 2 + [2.5]
    cats = [0, 0, 0, 1, 1, 1, 2]
    grid = core.aggregate_points(xs, [0.5] * 7, 4, 1, (0.0, 4.0), (0.0, 1.0), categories=cats,
                                 category_count=3)
    colors = [(255, 0, 0, 255), (0, 0, 255, 255), (0, 200, 0, 255)]
    rgba, values = core.shade_grid(grid, how="linear", colors=colors, min_alpha=55)
    pixels = image(rgba, grid)[0]
    assert pixels[0].tolist() == [191, 0, 64, 255]  # 3 red and 1 blue; the highest total
    assert pixels[1].tolist() == [0, 0, 255, 122]   # total 2 of 1..4: alpha 55 + 200 / 3
    assert pixels[2].tolist() == [0, 200, 0, 55] and pixels[3].tolist() == [0, 0, 0, 0]
    assert values == []


@pytest.mark.parametrize("arguments, error, message", [
    (dict(how="hist"), ValueError, "how must be 'linear', 'log', 'cbrt' or 'eq_hist'; got 'hist'"),
    (dict(spread=65), ValueError, "spread reaches at most 64 cells; got 65"),
    (dict(lut=RAMP[:-1]), ValueError, "lut must hold whole RGBA entries, at least one; got 1023"),
    (dict(lut=b""), ValueError, "lut must hold whole RGBA entries"),
    (dict(colors=[(0, 0, 0, 255)]), ValueError, "takes no colors"),
    (dict(span=(3.0, 1.0)), ValueError, r"span must be .* got \(3, 1\)"),
    (dict(how="log", span=(0.0, 1.0)), ValueError,
     r"a log shading needs a positive span; got \(0, 1\)"),
    (dict(grid=b"grid"), TypeError, "argument 'grid': 'bytes' object is not an instance of 'Grid'"),
])
def test_refusals(arguments, error, message):
    call = dict(grid=counts_grid([[1, 2]]), lut=RAMP, **{})
    call.update(arguments)
    with pytest.raises(error, match=message):
        core.shade_grid(**call)
    categories = core.Grid(2, 2, category_count=2)
    with pytest.raises(ValueError, match="colors has 1 colours for 2 categories"):
        core.shade_grid(categories, colors=[(0, 0, 0, 255)])
    with pytest.raises(ValueError, match="shaded with colors, one per category, and no lut"):
        core.shade_grid(categories, RAMP)
