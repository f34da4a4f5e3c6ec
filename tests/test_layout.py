"""solve_layout and its read-only result classes Rect, AxesLayout and Layout, checked against
the documented examples and an independent reimplementation of the layout formulas."""
import concurrent.futures
import inspect
import math
import random

import pytest

import _kestrine_core as core
from _kestrine_core import solve_layout

RECTS = ["cell", "plot", "title", "xlabel", "ylabel", "x_tick", "y_tick", "cbar"]
ZERO = (0.0,) * 9


def box(rect):
    return (rect.x, rect.y, rect.w, rect.h)


def cells_of(layout):
    return [box(axes.cell) for axes in layout.axes]


# --- independent reference ------------------------------------------------------------------

def nn(x):
    return x if x > 0 else 0.0


def ref_tracks(n, ratios, total, gap):
    good = ratios is not None and len(ratios) == n and all(
        r > 0 and math.isfinite(r) for r in ratios)
    weights = list(ratios) if good else [1.0] * n
    total_weight = 0.0
    for w in weights:
        total_weight += w
    available = nn(total - (n - 1) * gap)
    sizes = [w * available / total_weight for w in weights]
    offsets = [0.0]
    for size in sizes[:-1]:
        offsets.append(offsets[-1] + (size + gap))
    return sizes, offsets


def ref_axes(m, sup, rows, cols, r, r_end, c, c_end, b):
    rs, ro = rows
    cs, co = cols
    x0 = m + co[c]
    y0 = m + sup + ro[r]
    w = nn(co[c_end - 1] + cs[c_end - 1] - co[c])
    h = nn(ro[r_end - 1] + rs[r_end - 1] - ro[r])
    px = x0 + b[2] + b[4] + nn(b[7] - b[4])
    py = y0 + b[0]
    pw = nn(x0 + w - b[5] - b[8] - px)
    ph = nn((y0 + h - b[1] - b[3] - b[6]) - (y0 + b[0]))
    cbar = ((px, py + ph + b[3] + b[1], pw, b[6]) if b[6] > 0
            else (x0 + w - b[5], y0, b[5], h))
    return {"cell": (x0, y0, w, h), "plot": (px, py, pw, ph), "title": (x0, y0, w, b[0]),
            "ylabel": (x0, y0, b[2], h), "y_tick": (x0 + b[2], py, b[4], ph),
            "x_tick": (px, py + ph, pw, b[3]), "xlabel": (px, py + ph + b[3], pw, b[1]),
            "cbar": cbar}


def ref_layout(width, height, nrows, ncols, cells, outer_margin=5.0, hspace=0.0, wspace=0.0,
               suptitle_h=0.0, legend_w=0.0, spans=None, width_ratios=None,
               height_ratios=None):
    m = outer_margin
    inner_w = nn(width - 2 * m)
    inner_h = nn(height - 2 * m)
    grid_h = nn(inner_h - suptitle_h)
    nr, nc = max(nrows, 1), max(ncols, 1)
    cols = ref_tracks(nc, width_ratios, nn(inner_w - legend_w), wspace)
    rows = ref_tracks(nr, height_ratios, grid_h, hspace)

    def bands(k):
        return cells[k] if k < len(cells) else ZERO

    axes = []
    if spans is None:
        for r in range(nr):
            for c in range(nc):
                axes.append(ref_axes(m, suptitle_h, rows, cols, r, r + 1, c, c + 1,
                                     bands(r * nc + c)))
    else:
        for k, (row, col, rowspan, colspan) in enumerate(spans):
            r, c = min(row, nr - 1), min(col, nc - 1)
            axes.append(ref_axes(m, suptitle_h, rows, cols, r, min(r + max(rowspan, 1), nr), c,
                                 min(c + max(colspan, 1), nc), bands(k)))
    return {"axes": axes, "suptitle": (m, m, inner_w, suptitle_h),
            "legend": (m + inner_w - legend_w, m + suptitle_h, legend_w, grid_h)}


def assert_same_layout(layout, want):
    assert box(layout.suptitle) == want["suptitle"]
    assert box(layout.legend) == want["legend"]
    assert len(layout.axes) == len(want["axes"])
    for axes, expected in zip(layout.axes, want["axes"]):
        for name in RECTS:
            assert box(getattr(axes, name)) == expected[name], name


# --- documented examples ---------------------------------------------------------------------

def test_single_axes_fills_the_inner_page():
    layout = solve_layout(400, 300, 1, 1, [])
    [axes] = layout.axes
    assert box(axes.cell) == (5, 5, 390, 290)
    assert box(axes.plot) == (5, 5, 390, 290)
    for name in ["title", "xlabel", "x_tick"]:
        assert getattr(axes, name).h == 0
    for name in ["ylabel", "y_tick", "cbar"]:
        assert getattr(axes, name).w == 0
    assert box(layout.suptitle) == (5, 5, 390, 0)
    assert box(layout.legend) == (395, 5, 0, 290)


def test_gap_between_columns():
    # Inner width 210: two columns of 100 with a gap of 10.
    layout = solve_layout(220, 100, 1, 2, [], wspace=10)
    assert [c[0] - 5 for c in cells_of(layout)] == [0, 110]
    assert [c[2] for c in cells_of(layout)] == [100, 100]


@pytest.mark.parametrize("ratios, widths", [
    ([1, 2], [100, 200]),
    ([1, 0], [150, 150]),
    ([1, 2, 3], [150, 150]),
    ([1, -2], [150, 150]),
    ([1, math.inf], [150, 150]),
    ([1, math.nan], [150, 150]),
    ([], [150, 150]),
])
def test_width_ratios(ratios, widths):
    layout = solve_layout(310, 100, 1, 2, [], width_ratios=ratios)
    assert [c[2] for c in cells_of(layout)] == widths


def test_height_ratios():
    layout = solve_layout(100, 310, 2, 1, [], height_ratios=[2, 1])
    assert [c[3] for c in cells_of(layout)] == [200, 100]


@pytest.mark.parametrize("nrows, ncols", [(0, 0), (0, 1), (1, 0)])
def test_empty_grid_direction_is_one_track(nrows, ncols):
    assert cells_of(solve_layout(400, 300, nrows, ncols, [])) == [(5, 5, 390, 290)]


def test_left_pad_moves_the_plot_but_not_the_tick_band():
    bands = (0, 0, 8, 0, 10, 0, 0, 25, 0)
    [axes] = solve_layout(400, 300, 1, 1, [bands]).axes
    assert axes.plot.x == 5 + 8 + 25
    assert box(axes.y_tick) == (13, 5, 10, 290)
    assert box(axes.ylabel) == (5, 5, 8, 290)


def test_horizontal_colorbar_below_the_xlabel_band():
    bands = (20, 14, 0, 10, 0, 0, 12, 0, 0)
    [axes] = solve_layout(400, 300, 1, 1, [bands]).axes
    assert box(axes.plot) == (5, 25, 390, 290 - 20 - 14 - 10 - 12)
    assert box(axes.x_tick) == (5, 25 + 234, 390, 10)
    assert box(axes.xlabel) == (5, 25 + 244, 390, 14)
    assert box(axes.cbar) == (5, 25 + 258, 390, 12)


def test_vertical_colorbar_at_the_right_edge():
    bands = (20, 0, 0, 0, 0, 15, 0, 0, 6)
    [axes] = solve_layout(400, 300, 1, 1, [bands]).axes
    assert box(axes.cbar) == (380, 5, 15, 290)
    assert box(axes.plot) == (5, 25, 390 - 15 - 6, 270)


def test_spans():
    layout = solve_layout(205, 205, 2, 2, [], spans=[(0, 0, 2, 0), (5, 5, 1, 1)])
    assert cells_of(layout) == [(5, 5, 97.5, 195), (102.5, 102.5, 97.5, 97.5)]
    assert solve_layout(205, 205, 2, 2, [], spans=[]).axes == []


def test_missing_cell_records_are_zero_bands():
    bands = (10,) * 9
    layout = solve_layout(400, 300, 1, 3, [bands])
    assert layout.axes[0].title.h == 10
    assert [a.title.h for a in layout.axes[1:]] == [0, 0]
    assert [box(a.plot) == box(a.cell) for a in layout.axes[1:]] == [True, True]
    # Surplus records are ignored.
    assert len(solve_layout(400, 300, 1, 1, [bands] * 5).axes) == 1


def test_margin_beyond_half_the_page():
    layout = solve_layout(100, 80, 2, 2, [], outer_margin=60, hspace=5, wspace=5)
    assert [(c[2], c[3]) for c in cells_of(layout)] == [(0, 0)] * 4
    assert box(layout.suptitle) == (60, 60, 0, 0)


def test_suptitle_and_legend_bands():
    layout = solve_layout(400, 300, 1, 1, [], suptitle_h=30, legend_w=50)
    assert box(layout.suptitle) == (5, 5, 390, 30)
    assert box(layout.legend) == (345, 35, 50, 260)
    assert cells_of(layout) == [(5, 35, 340, 260)]


# --- differential comparison -----------------------------------------------------------------

def random_figure(rng):
    nrows, ncols = rng.randint(0, 4), rng.randint(0, 4)
    count = max(nrows, 1) * max(ncols, 1)

    def size():
        return rng.choice([0.0, rng.uniform(0, 40), rng.uniform(-10, 60)])

    kwargs = dict(outer_margin=rng.choice([0.0, 5.0, rng.uniform(0, 80)]),
                  hspace=size(), wspace=size(), suptitle_h=size(), legend_w=size())
    if rng.random() < 0.4:
        kwargs["spans"] = [(rng.randint(0, 5), rng.randint(0, 5), rng.randint(0, 4),
                            rng.randint(0, 4)) for _ in range(rng.randint(0, 6))]
        count = len(kwargs["spans"])
    for name, n in (("width_ratios", max(ncols, 1)), ("height_ratios", max(nrows, 1))):
        if rng.random() < 0.5:
            length = n if rng.random() < 0.8 else rng.randint(0, 5)
            kwargs[name] = [rng.choice([rng.uniform(0.1, 5), rng.randint(1, 4), 0.0])
                            for _ in range(length)]
    cells = [tuple(size() for _ in range(9)) for _ in range(rng.randint(0, count + 1))]
    return (rng.uniform(0, 800), rng.uniform(0, 600), nrows, ncols, cells), kwargs


def test_matches_reference_on_random_figures():
    rng = random.Random(7531)
    for _ in range(1500):
        args, kwargs = random_figure(rng)
        assert_same_layout(solve_layout(*args, **kwargs), ref_layout(*args, **kwargs))


def test_rectangle_sizes_never_negative():
    rng = random.Random(99)
    for _ in range(300):
        args, kwargs = random_figure(rng)
        for axes in solve_layout(*args, **kwargs).axes:
            assert axes.cell.w >= 0 and axes.cell.h >= 0
            assert axes.plot.w >= 0 and axes.plot.h >= 0


# --- result classes --------------------------------------------------------------------------

@pytest.fixture
def layout():
    return solve_layout(400, 300, 2, 2, [(12.0, 10.5, 8.0, 9.0, 20.0, 15.0, 0.0, 0.0, 3.0)] * 4,
                        hspace=7, wspace=9, suptitle_h=20.5, legend_w=40)


def test_module_adds_the_classes_after_scene():
    names = list(vars(core))
    start = names.index("Scene")
    assert names[start:start + 4] == ["Scene", "Rect", "AxesLayout", "Layout"]


@pytest.mark.parametrize("cls, doc", [
    (core.Rect, "An axis-aligned rectangle `(x, y, w, h)` returned by [`solve_layout`]."),
    (core.AxesLayout, "Computed rectangles for one axes."),
    (core.Layout, "The full solved figure layout."),
])
def test_classes_cannot_be_instantiated(cls, doc):
    assert cls.__doc__ == doc
    assert cls.__module__ == "_kestrine_core"
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        cls.extra = 1


def test_instances_are_read_only(layout):
    axes = layout.axes[0]
    rect = axes.plot
    for obj, name in [(rect, "x"), (rect, "x1"), (axes, "plot"), (layout, "axes"),
                      (layout, "suptitle"), (rect, "extra")]:
        with pytest.raises(AttributeError):
            setattr(obj, name, 1)
    with pytest.raises(TypeError):
        type(rect)()


def test_every_read_returns_a_copy(layout):
    assert layout.axes is not layout.axes
    first = layout.axes
    first.clear()
    assert len(layout.axes) == 4
    axes = layout.axes[1]
    assert axes.plot is not axes.plot and box(axes.plot) == box(axes.plot)
    assert layout.legend is not layout.legend
    assert [type(a) for a in layout.axes] == [core.AxesLayout] * 4
    assert all(type(getattr(axes, name)) is core.Rect for name in RECTS)


def test_rect_derived_edges(layout):
    for axes in layout.axes:
        for name in RECTS:
            rect = getattr(axes, name)
            assert rect.x1 == rect.x + rect.w and rect.y1 == rect.y + rect.h


def test_rect_text_form(layout):
    assert str(layout.suptitle) == "Rect(x=5.00, y=5.00, w=390.00, h=20.50)"
    for axes in layout.axes:
        for name in RECTS:
            rect = getattr(axes, name)
            want = f"Rect(x={rect.x:.2f}, y={rect.y:.2f}, w={rect.w:.2f}, h={rect.h:.2f})"
            assert repr(rect) == str(rect) == want


@pytest.mark.parametrize("value, text", [
    (0.125, "0.12"), (0.375, "0.38"), (2.675, "2.67"), (1e6 / 3, "333333.33"), (-0.001, "-0.00"),
])
def test_rect_text_rounds_the_binary_value_ties_to_even(value, text):
    # A single axes whose cell starts at the margin shows the margin as its x.
    rect = solve_layout(1000, 1000, 1, 1, [], outer_margin=value).axes[0].cell
    assert repr(rect).startswith(f"Rect(x={text}, y={text}, ")


def test_rect_text_of_non_finite_values():
    layout = solve_layout(math.inf, 300, 1, 2, [], legend_w=math.inf)
    assert repr(layout.legend) == "Rect(x=NaN, y=5.00, w=inf, h=290.00)"


def test_results_are_shared_safely_between_threads(layout):
    expected = [[box(getattr(a, name)) for name in RECTS] for a in layout.axes]

    def read(_):
        return all([[box(getattr(a, name)) for name in RECTS] for a in layout.axes] == expected
                   for _ in range(200))

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        assert all(pool.map(read, range(8)))


# --- failures --------------------------------------------------------------------------------

@pytest.mark.parametrize("args, kwargs, error, message", [
    ((400, 300, 1, 1, [(0.0,) * 7]), {}, ValueError,
     "expected tuple of length 9, but got tuple of length 7"),
    ((400, 300, 1, 1, []), {"spans": [(0, 0, 1)]}, ValueError,
     "expected tuple of length 4, but got tuple of length 3"),
    ((400, 300, 1, 1, [[0.0] * 9]), {}, TypeError,
     "argument 'cells': 'list' object is not an instance of 'tuple'"),
    ((400, 300, 1, 1, "cells"), {}, TypeError, "argument 'cells': Can't extract `str` to `Vec`"),
    ((400, 300, 1, 1, None), {}, TypeError, "argument 'cells': 'None' is not an instance of 'Sequence'"),
    ((400, 300, 1, 1, [("a",) * 9]), {}, TypeError, "argument 'cells': "),
    ((400, 300, 1, 1, []), {"spans": [[0, 0, 1, 1]]}, TypeError,
     "argument 'spans': 'list' object is not an instance of 'tuple'"),
    ((400, 300, 1, 1, []), {"spans": [(0, 0, 1.5, 1)]}, TypeError, "argument 'spans': "),
    ((400, 300, 1, 1, []), {"width_ratios": "12"}, TypeError,
     "argument 'width_ratios': Can't extract `str` to `Vec`"),
    ((400, 300, 1, 1, []), {"height_ratios": 3.0}, TypeError,
     "argument 'height_ratios': 'float' object is not an instance of 'Sequence'"),
    ((400, 300, -1, 1, []), {}, OverflowError, ""),
    ((400, 300, 1, 1, []), {"spans": [(0, -1, 1, 1)]}, OverflowError, ""),
    ((400, "300", 1, 1, []), {}, TypeError, "argument 'height': "),
    ((400, 300, 1, 1, []), {"outer_margin": None}, TypeError, "argument 'outer_margin': "),
])
def test_argument_errors(args, kwargs, error, message):
    with pytest.raises(error) as raised:
        solve_layout(*args, **kwargs)
    assert str(raised.value).startswith(message)
    if message.endswith("'"):
        assert str(raised.value) == message


def test_arguments_are_converted_in_order():
    # Both nrows and cells are bad: the first parameter in order reports.
    with pytest.raises(OverflowError):
        solve_layout(400, 300, -1, 1, "cells")


def test_grid_too_large_to_build_is_refused():
    with pytest.raises(MemoryError, match=r"^solve_layout would need \d+\.\d GB for a "
                                          r"1099511627776 x 1099511627776 grid, more than the "
                                          r"\d+\.\d GB of memory available; reduce the number "
                                          r"of rows and columns$"):
        solve_layout(400, 300, 2**40, 2**40, [])
    # The same rows with few spans need only their tracks.
    layout = solve_layout(400, 300, 10**6, 1, [], spans=[(0, 0, 2**64 - 1, 2**64 - 1)])
    assert cells_of(layout) == [pytest.approx((5, 5, 390, 290))]


def test_float_lists_are_read_item_by_item():
    numpy = pytest.importorskip("numpy")
    for ratios in (numpy.array([1.0, 2.0]), numpy.array([1, 2], dtype=">f8"), (1, 2.0)):
        layout = solve_layout(310, 100, 1, 2, [], width_ratios=ratios)
        assert [c[2] for c in cells_of(layout)] == [100, 200]


def test_signature():
    assert str(inspect.signature(solve_layout)) == (
        "(width, height, nrows, ncols, cells, outer_margin=5.0, hspace=0.0, wspace=0.0, "
        "suptitle_h=0.0, legend_w=0.0, spans=None, width_ratios=None, height_ratios=None)")
    by_keyword = solve_layout(width=300, height=200, nrows=1, ncols=2, cells=[], wspace=4.0,
                              spans=None, width_ratios=None, height_ratios=None)
    assert cells_of(by_keyword) == cells_of(solve_layout(300, 200, 1, 2, [], 5.0, 0.0, 4.0))
