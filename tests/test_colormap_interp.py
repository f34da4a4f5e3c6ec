"""Colormap tables from stops, RGBA lookup tables, and map_colors with its norms."""
import array
import math
import threading

import numpy as np
import pytest

import _kestrine_core as core
import color_reference as ref

BLACK, WHITE, RED, BLUE = (0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 0, 255)
SPACES = ["srgb", "linear", "lab", "oklab"]
# Entry i is (i, 255 - i, 7i mod 256, 3i mod 256): every channel tells the index apart.
LUT_ENTRIES = [(i, 255 - i, (7 * i) % 256, (3 * i) % 256) for i in range(256)]
LUT = bytes(c for entry in LUT_ENTRIES for c in entry)
NO_COLOR = (0, 0, 0, 0)


def raises_panic(call, message):
    with pytest.raises(BaseException) as info:
        call()
    assert type(info.value).__name__ == "PanicException"
    assert not isinstance(info.value, Exception)
    assert info.value.internal is False  # the interface's contract, not a broken invariant
    assert str(info.value) == message


# ---- independent table construction ----

def total_order_key(x):
    negative = math.copysign(1.0, x) < 0
    if math.isnan(x):
        return (-2, 0.0) if negative else (2, 0.0)
    return (-1 if negative else 1, x)


TO_WORKING = {
    "srgb": lambda rgb: np.asarray(rgb, dtype=np.float64) / 255.0,
    "linear": lambda rgb: np.clip(ref.decode(rgb), 0, 1),
    "lab": ref.lab,
    "oklab": ref.oklab,
}
FROM_WORKING = {
    "srgb": ref.quantize,
    "linear": ref.linear_to_bytes,
    "lab": ref.lab_to_bytes,
    "oklab": ref.oklab_to_bytes,
}


def reference_table(stops, space):
    stops = sorted(stops, key=lambda stop: total_order_key(stop[0]))  # sorted() is stable
    positions = [p for p, _ in stops]
    triples = TO_WORKING[space](np.array([c for _, c in stops]))
    rows = []
    for i in range(256):
        t = i / 255
        if t <= positions[0]:
            rows.append(triples[0])
        elif t >= positions[-1]:
            rows.append(triples[-1])
        else:
            for k in range(len(stops) - 1):
                if t <= positions[k + 1]:
                    p0, p1 = positions[k], positions[k + 1]
                    f = (t - p0) / (p1 - p0) if p1 > p0 else 0.0
                    rows.append(triples[k] + f * (triples[k + 1] - triples[k]))
                    break
            else:
                rows.append(triples[-1])
    return [tuple(int(c) for c in row) for row in FROM_WORKING[space](np.array(rows))]


@pytest.mark.parametrize("space, gray, purple", [
    ("srgb", (128, 128, 128), (127, 0, 128)),
    ("linear", (188, 188, 188), (187, 0, 188)),
    ("lab", (119, 119, 119), (201, 0, 137)),
    ("oklab", (100, 100, 100), (140, 83, 163)),
    ("no such space", (100, 100, 100), (140, 83, 163)),
])
def test_middle_entries(space, gray, purple):
    assert core.colormap_table_from_stops([(0.0, BLACK), (1.0, WHITE)], space)[128] == gray
    assert core.colormap_table_from_stops([(0.0, RED), (1.0, BLUE)], space)[128] == purple


def test_black_to_white_in_srgb_is_the_identity():
    table = core.colormap_table_from_stops([(0, BLACK), (1, WHITE)], "srgb")
    assert table == [(i, i, i) for i in range(256)]


def test_a_single_stop_gives_a_constant_table():
    table = core.colormap_table_from_stops([(0.5, (10, 20, 30))], "oklab")
    assert table == [(10, 20, 30)] * 256


STOP_SETS = [
    [(0.0, RED), (1.0, BLUE)],
    [(0.8, (255, 200, 0)), (0.1, (20, 40, 120)), (0.45, (0, 160, 90))],
    [(-0.5, (200, 10, 10)), (1.5, (10, 10, 200))],
    [(0.25, (90, 0, 60)), (0.75, (240, 240, 200))],
    [(0.0, BLACK), (0.5, RED), (0.5, BLUE), (1.0, WHITE)],
    [(0.3, (1, 2, 3)), (0.3, (250, 251, 252))],
]


@pytest.mark.parametrize("space", SPACES)
@pytest.mark.parametrize("stops", STOP_SETS)
def test_tables_match_the_reference(stops, space):
    assert core.colormap_table_from_stops(stops, space) == reference_table(stops, space)


def test_stop_order_does_not_matter():
    stops = STOP_SETS[1]
    assert (core.colormap_table_from_stops(stops, "lab")
            == core.colormap_table_from_stops(sorted(stops), "lab"))


def test_equal_positions_make_a_hard_edge_in_input_order():
    for first, second in ((RED, BLUE), (BLUE, RED)):
        stops = [(0, first), (0.5, first), (0.5, second), (1, second)]
        table = core.colormap_table_from_stops(stops, "srgb")
        # Entries up to t = 127/255 < 0.5 end on the earlier-listed stop, the rest start anew.
        assert table[:128] == [first] * 128 and table[128:] == [second] * 128


def test_signed_zero_and_nan_positions_follow_the_total_order():
    # -0.0 sorts before +0.0, so the -0.0 stop is the first one whatever the input order.
    table = core.colormap_table_from_stops([(0.0, BLUE), (-0.0, RED), (1.0, WHITE)], "srgb")
    assert table[0] == RED and table[1] != RED
    # A positive NaN sorts last and a negative NaN first; neither moves the finite stops.
    stops = [(math.nan, RED), (0.0, BLACK), (1.0, WHITE), (-math.nan, BLUE)]
    table = core.colormap_table_from_stops(stops, "srgb")
    assert table == reference_table(stops, "srgb")
    assert table[0] == BLUE and table[1:] == [(i, i, i) for i in range(1, 256)]


def test_no_stops_is_an_internal_failure():
    raises_panic(lambda: core.colormap_table_from_stops([], "oklab"),
                 "table_from_stops needs at least one stop")


@pytest.mark.parametrize("stops, error, message", [
    ("stops", TypeError, "argument 'stops': Can't extract `str` to `Vec`"),
    (5, TypeError, "argument 'stops': 'int' object is not an instance of 'Sequence'"),
    ([[0.0, RED]], TypeError, "argument 'stops': 'list' object is not an instance of 'tuple'"),
    ([(0.0, RED, 1)], ValueError, "expected tuple of length 2, but got tuple of length 3"),
    ([(0.0, (1, 2))], ValueError, "expected tuple of length 3, but got tuple of length 2"),
    ([(0.0, [1, 2, 3])], TypeError,
     "argument 'stops': 'list' object is not an instance of 'tuple'"),
    ([(0.0, (1, 2, 256))], OverflowError, "out of range integral type conversion attempted"),
])
def test_stop_errors(stops, error, message):
    with pytest.raises(error) as info:
        core.colormap_table_from_stops(stops, "srgb")
    assert str(info.value) == message


def test_a_position_that_is_not_a_number():
    with pytest.raises(TypeError) as info:
        core.colormap_table_from_stops([("0.5", RED)], "srgb")
    assert str(info.value).startswith("argument 'stops': ")
    with pytest.raises(TypeError) as info:
        core.colormap_table_from_stops([(0.5, RED)], None)
    assert str(info.value) == "argument 'space': 'None' is not an instance of 'str'"


# ---- RGBA lookup tables ----

GRAY_TABLE = [(i, i, i) for i in range(256)]


@pytest.mark.parametrize("alpha, byte", [(0.5, 128), (2.0, 255), (-1.0, 0), (1.0, 255),
                                         (0.0, 0), (math.nan, 0), (1 / 255, 1), (1, 255)])
def test_lut_alpha(alpha, byte):
    lut = core.colormap_rgba_lut(GRAY_TABLE, alpha)
    assert isinstance(lut, bytes)
    assert lut == bytes(c for i in range(256) for c in (i, i, i, byte))


def test_lut_copies_the_colours():
    table = [tuple(entry[:3]) for entry in LUT_ENTRIES]
    assert core.colormap_rgba_lut(table, 1.0)[:12] == bytes([0, 255, 0, 255, 1, 254, 7, 255,
                                                              2, 253, 14, 255])


@pytest.mark.parametrize("length", [0, 255, 257])
def test_lut_needs_256_entries(length):
    with pytest.raises(ValueError) as info:
        core.colormap_rgba_lut(GRAY_TABLE[:1] * length, 1.0)
    assert str(info.value) == "colormap_rgba_lut needs exactly 256 entries"


def test_lut_argument_errors():
    with pytest.raises(TypeError) as info:
        core.colormap_rgba_lut([list(rgb) for rgb in GRAY_TABLE], 1.0)
    assert str(info.value) == "argument 'table': 'list' object is not an instance of 'tuple'"
    with pytest.raises(TypeError) as info:
        core.colormap_rgba_lut(GRAY_TABLE, "opaque")
    assert str(info.value).startswith("argument 'alpha': ")


# ---- map_colors ----

def scale(kind, threshold=1.0):
    def linear(v):
        return v

    def log(v):
        with np.errstate(divide="ignore", invalid="ignore"):
            return np.where(v > 0, np.log10(np.where(v > 0, v, 1.0)), np.nan)

    def symlog(v):
        with np.errstate(divide="ignore", invalid="ignore"):
            magnitude = np.abs(v)
            outer = np.sign(v) * threshold * (np.log(magnitude / threshold) / np.log(10) + 10 / 9)
            return np.where(magnitude <= threshold, v * 10 / 9, outer)

    def logit(v):
        inside = (v > 0) & (v < 1)
        w = np.where(inside, v, 0.5)
        return np.where(inside, np.log10(w / (1 - w)), np.nan)

    return {"linear": linear, "log": log, "symlog": symlog, "logit": logit}[kind]


def reference_colors(values, vmin, vmax, f):
    values = np.asarray(values, dtype=np.float64)
    lo, hi = f(np.float64(vmin)), f(np.float64(vmax))
    span = hi - lo if lo < hi else 1.0
    p = f(values)
    with np.errstate(invalid="ignore"):
        t = np.clip((p - lo) / span, 0.0, 1.0)
        scaled = (t.astype(np.float32) * np.float32(255)).astype(np.float64)
        index = np.floor(scaled + 0.5)  # exact: scaled holds a float32
    index = np.nan_to_num(np.clip(index, 0, 255), nan=0.0).astype(int)
    return [LUT_ENTRIES[i] if np.isfinite(x) else NO_COLOR for i, x in zip(index, p)]


@pytest.mark.parametrize("vmin, vmax, value, index", [
    (0.0, 10.0, 10.0, 255),
    (0.0, 10.0, 0.98, 25),
    (0.0, 10.0, 0.0, 0),
    (0.0, 10.0, -3.0, 0),
    (0.0, 10.0, 30.0, 255),
    (5.0, 5.0, 5.0, 0),
    (5.0, 5.0, 5.5, 128),
    (5.0, 5.0, 7.0, 255),
    (5.0, 2.0, 5.5, 128),
    (math.nan, 5.0, 3.0, 0),
    (0.0, math.nan, 0.75, 191),
])
def test_linear_examples(vmin, vmax, value, index):
    assert core.map_colors([value], LUT, vmin, vmax, "linear") == [LUT_ENTRIES[index]]


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf])
def test_non_finite_values_have_no_colour(value):
    assert core.map_colors([value], LUT, 0.0, 1.0, "linear") == [NO_COLOR]


def test_log_norm_ends_and_domain():
    values = [0.0, -1.0, 1.0, 1000.0, 10.0]
    assert core.map_colors(values, LUT, 1.0, 1000.0, "log") == [
        NO_COLOR, NO_COLOR, LUT_ENTRIES[0], LUT_ENTRIES[255], LUT_ENTRIES[85]]


# The norm texts and the scale each must select.
NORMS = [
    ("linear", scale("linear")),
    ("", scale("linear")),
    ("LINEAR", scale("linear")),
    ("log", scale("log")),
    ("Log", scale("linear")),
    ("log:2", scale("linear")),
    ("logit", scale("logit")),
    ("symlog", scale("symlog")),
    ("SYMLOG", scale("linear")),
    ("symlog:0.5", scale("symlog", 0.5)),
    ("symlog:+0.25", scale("symlog", 0.25)),
    ("symlog:2.5e-1", scale("symlog", 0.25)),
    ("symlog:3", scale("symlog", 3.0)),
    ("symlog:-2", scale("symlog")),
    ("symlog:0", scale("symlog")),
    ("symlog:abc", scale("symlog")),
    ("symlog:", scale("symlog")),
    ("symlog:inf", scale("symlog")),
    ("symlog:nan", scale("symlog")),
    ("symlog:0.5:1", scale("symlog")),
    ("symlog: 0.5", scale("symlog")),
]
VALUES = np.concatenate([np.linspace(-25, 25, 2001), np.linspace(-0.2, 1.2, 1401),
                         [0.0, -0.0, 0.5, 10.0, math.nan, math.inf, -math.inf, 1e300]])


@pytest.mark.parametrize("norm, f", NORMS)
@pytest.mark.parametrize("vmin, vmax", [(-20.0, 20.0), (0.01, 0.99), (0.5, 10.0)])
def test_norms_match_the_reference(lenient, norm, f, vmin, vmax):
    assert core.map_colors(VALUES, LUT, vmin, vmax, norm) == reference_colors(VALUES, vmin, vmax, f)


def test_symlog_reference_values():
    f = scale("symlog")
    assert f(np.float64(0.5)) == 0.5555555555555556
    assert f(np.float64(10.0)) == 2.111111111111111


def test_index_rounding_is_single_precision_half_away_from_zero():
    # t values whose float32 product with 255 lands on or next to a half.
    t = np.array([k / 255 + d for k in range(0, 255, 5) for d in (0.5 / 255, 0.5 / 255 - 1e-9,
                                                                  0.5 / 255 + 1e-9)])
    t = t[t <= 1]
    assert core.map_colors(t, LUT, 0.0, 1.0, "linear") == reference_colors(t, 0.0, 1.0,
                                                                            scale("linear"))


def test_value_array_kinds_agree():
    values = np.linspace(-1.0, 2.0, 50)
    expected = core.map_colors(values, LUT, 0.0, 1.0, "linear")
    for given in (values.tolist(), array.array("d", values), values.astype(">f8"),
                  np.repeat(values, 2)[::2], values.astype(np.float32).astype(np.float64)):
        assert core.map_colors(given, LUT, 0.0, 1.0, "linear") == expected
    assert core.map_colors([0, 1], LUT, 0, 1, "linear") == [LUT_ENTRIES[0], LUT_ENTRIES[255]]
    assert core.map_colors(np.array([]), LUT, 0.0, 1.0, "linear") == []


def test_lut_kinds_agree():
    values = [0.0, 0.5, 1.0]
    expected = core.map_colors(values, LUT, 0.0, 1.0, "linear")
    assert core.map_colors(values, bytearray(LUT), 0.0, 1.0, "linear") == expected
    assert core.map_colors(values, list(LUT), 0.0, 1.0, "linear") == expected


def test_a_short_lut_fails_only_for_entries_it_lacks():
    short = LUT[:8]
    assert core.map_colors([0.0, math.nan], short, 0.0, 1.0, "linear") == [LUT_ENTRIES[0], NO_COLOR]
    raises_panic(lambda: core.map_colors([0.0, 1.0], LUT[:1020], 0.0, 1.0, "linear"),
                 "index out of range: the lookup table has 255 entries but entry 255 was needed")


@pytest.mark.parametrize("args, message", [
    (("values", LUT, 0.0, 1.0, "linear"), "argument 'values': Can't extract `str` to `Vec`"),
    (([1.0], "lut", 0.0, 1.0, "linear"), "argument 'lut': Can't extract `str` to `Vec`"),
    (([1.0], LUT, None, 1.0, "linear"), "argument 'vmin': must be real number, not NoneType"),
    (([1.0], LUT, 0.0, 1.0, None), "argument 'norm': 'None' is not an instance of 'str'"),
])
def test_map_colors_argument_errors(args, message):
    with pytest.raises(TypeError) as info:
        core.map_colors(*args)
    assert str(info.value) == message


def test_map_colors_from_many_threads():
    values = np.linspace(-2.0, 12.0, 200_000)
    expected = core.map_colors(values, LUT, 0.0, 10.0, "symlog")
    results = [None] * 6

    def work(slot):
        results[slot] = core.map_colors(values, LUT, 0.0, 10.0, "symlog")

    threads = [threading.Thread(target=work, args=(slot,)) for slot in range(len(results))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(result == expected for result in results)
