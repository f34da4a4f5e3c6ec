"""nice_ticks: tick positions and labels, checked against the documented examples and against
an independent reimplementation (exact decimal arithmetic for the labels)."""
import decimal
import inspect
import math
import random
import re

import pytest

from _kestrine_core import nice_ticks
from address_limit import outcome_under_cap, skip_if_sanitized

inf = math.inf
nan = math.nan


# --- independent reference ------------------------------------------------------------------

def power_of_ten(k):
    """10**k correctly rounded to a double (inf or 0 beyond the range)."""
    return float(decimal.Decimal(1).scaleb(k)) if k > -400 else 0.0


def ref_step(span, n):
    if span == 0 or not math.isfinite(span):
        return 1.0
    ratio = span / n
    decade = power_of_ten(math.floor(math.log10(ratio))) if ratio > 0 else 0.0
    most = (n - 1) + 1e-9
    for factor in (1.0, 2.0, 2.5, 5.0):
        if decade and span / (factor * decade) <= most:
            return factor * decade
    return 10.0 * decade


def ref_decimals(step):
    if step == 0 or not math.isfinite(step):
        return 0
    for z in range(18):
        t = power_of_ten(z) * abs(step)
        if t >= 0.999999999 and abs(t - round(t)) < 1e-6 * t:
            return z
    return 17


def round_half_away(x):
    a = abs(x)
    whole = math.floor(a)
    return math.copysign(float(whole + 1 if a - whole >= 0.5 else whole), x)


def ref_snap(v):
    if v == 0:
        return 0.0
    e = math.floor(math.log10(abs(v)))
    p = power_of_ten(11 - e)
    return round_half_away(v * p) / p if p != 0 and math.isfinite(p) else v


def ref_label(v, d):
    if math.isnan(v):
        return "NaN"
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    exact = decimal.Decimal(v + 0.0)  # the exact binary value; -0.0 becomes 0.0
    with decimal.localcontext() as ctx:
        ctx.prec = 500
        text = format(exact.quantize(decimal.Decimal(1).scaleb(-d),
                                     rounding=decimal.ROUND_HALF_EVEN), "f")
    if len(text) >= 2 and text.startswith("-0") and set(text[1:]) <= {"0", "."}:
        text = text[1:]
    return text


def ref_ticks(vmin, vmax, max_ticks=7):
    n = max_ticks if max_ticks >= 3 else 2
    lo = vmax if (vmin > vmax or math.isnan(vmin) or math.isnan(vmax)) else vmin
    hi = vmax if vmax >= vmin else vmin
    d = ref_decimals(ref_step(max(vmin, vmax) - min(vmin, vmax), n))
    if not math.isfinite(lo) or not math.isfinite(hi) or vmin == vmax:
        values = [lo]
    else:
        s = ref_step(hi - lo, n)
        eps = 1e-9 * s
        first = math.ceil((lo - eps) / s)
        last = math.floor((hi + eps) / s)
        if last < first:
            values = [lo, hi]
        else:
            values = [ref_snap(s * k) for k in range(first, last + 1)]
    return [(v, ref_label(v, d)) for v in values]


def same_ticks(got, want):
    assert len(got) == len(want)
    for (gv, gl), (wv, wl) in zip(got, want):
        assert gl == wl
        assert (math.isnan(gv) and math.isnan(wv)) or gv == wv
        assert math.copysign(1.0, gv) == math.copysign(1.0, wv) or math.isnan(gv)


# --- documented examples ---------------------------------------------------------------------

@pytest.mark.parametrize("args, values, labels", [
    ((0, 1), [0, 0.2, 0.4, 0.6, 0.8, 1], ["0.0", "0.2", "0.4", "0.6", "0.8", "1.0"]),
    ((1, 0), [0, 0.2, 0.4, 0.6, 0.8, 1], ["0.0", "0.2", "0.4", "0.6", "0.8", "1.0"]),
    ((0, 10), [0, 2, 4, 6, 8, 10], ["0", "2", "4", "6", "8", "10"]),
    ((0, 7), [0, 2, 4, 6], ["0", "2", "4", "6"]),
    ((-1, 1), [-1, -0.5, 0, 0.5, 1], ["-1.0", "-0.5", "0.0", "0.5", "1.0"]),
    ((0, 0.3), [0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3],
     ["0.00", "0.05", "0.10", "0.15", "0.20", "0.25", "0.30"]),
    ((100, 1000), [200, 400, 600, 800, 1000], ["200", "400", "600", "800", "1000"]),
    ((1e6, 1e7), [2e6, 4e6, 6e6, 8e6, 1e7],
     ["2000000", "4000000", "6000000", "8000000", "10000000"]),
    ((0, 1e-10), [0, 2e-11, 4e-11, 6e-11, 8e-11, 1e-10],
     ["0.00000000000", "0.00000000002", "0.00000000004", "0.00000000006", "0.00000000008",
      "0.00000000010"]),
    ((0, 1, 2), [0, 1], ["0", "1"]),
    ((0, 1, 0), [0, 1], ["0", "1"]),
    ((0, 1, 3), [0, 0.5, 1], ["0.0", "0.5", "1.0"]),
    ((0.31, 0.39, 2), [0.31, 0.39], ["0.3", "0.4"]),
    ((5, 5), [5], ["5"]),
    ((0, inf), [0], ["0"]),
    ((nan, 1), [1], ["1"]),
    ((-inf, 3), [-inf], ["-inf"]),
])
def test_documented_examples(args, values, labels):
    ticks = nice_ticks(*args)
    assert [v for v, _ in ticks] == [float(v) for v in values]
    assert [label for _, label in ticks] == labels
    assert all(type(v) is float and type(label) is str for v, label in ticks)


def test_nan_upper_limit_gives_one_nan_tick():
    [(value, label)] = nice_ticks(1, nan)
    assert math.isnan(value) and label == "NaN"


def test_snapped_value_is_the_nearest_double_not_the_product():
    value = nice_ticks(0, 0.3)[3][0]
    assert value == 0.15 and value != 3 * 0.05


def test_hundred_ticks_on_the_unit_range():
    ticks = nice_ticks(0, 1, 100)
    assert [label for _, label in ticks] == [f"{k / 50:.2f}" for k in range(51)]


def test_limit_within_tolerance_keeps_its_tick():
    # 0.1 + 0.2 lies a rounding error above 0.3; the eps window still gives the tick at 0.3.
    assert nice_ticks(0, 0.1 + 0.2)[-1] == (0.3, "0.30")
    assert nice_ticks(0.3 + 1e-12, 1)[0] == (0.3, "0.3")


def test_zero_is_never_negative():
    ticks = nice_ticks(-1e-12, 1)
    assert ticks[0] == (0.0, "0.0") and math.copysign(1.0, ticks[0][0]) == 1.0


def test_label_rounding_to_zero_drops_the_sign():
    # No multiple of the step 0.5 lies in the range, so the limits are labelled with one
    # decimal: -0.01 rounds to "-0.0", shown as "0.0".
    assert nice_ticks(-0.4, -0.01, 2) == [(-0.4, "-0.4"), (-0.01, "0.0")]


def test_huge_degenerate_value_is_written_in_full():
    [(value, label)] = nice_ticks(1e300, 1e300)
    assert value == 1e300 and "e" not in label and len(label) == 301
    assert decimal.Decimal(label) == decimal.Decimal(1e300)


def test_step_that_underflows_gives_the_limits():
    # The step of a span of two subnormals underflows to zero: the limits stand in.
    assert nice_ticks(-5e-324, 5e-324) == [(-5e-324, "0"), (5e-324, "0")]


def test_far_off_range_terminates():
    # The multiples lie beyond 2^53 steps from zero, where a floating-point counter would stop
    # advancing. Snapped to 12 significant digits they all read 1e16.
    ticks = nice_ticks(1e16, 1e16 + 4)
    assert len(ticks) == 5
    same_ticks(ticks, ref_ticks(1e16, 1e16 + 4))
    same_ticks(nice_ticks(1e16, 1e16 + 4e6), ref_ticks(1e16, 1e16 + 4e6))


# --- differential comparison -----------------------------------------------------------------

def random_limits(rng):
    kind = rng.randrange(5)
    scale = 10.0 ** rng.randint(-12, 12)
    if kind == 0:
        return rng.uniform(-1, 1) * scale, rng.uniform(-1, 1) * scale
    if kind == 1:  # a short range far from zero
        base = rng.uniform(-1, 1) * scale * 1e3
        return base, base + rng.uniform(0, 1) * scale
    if kind == 2:  # limits on or next to multiples of a round step
        step = rng.choice([1, 2, 2.5, 5]) * scale
        a, b = rng.randint(-50, 50), rng.randint(-50, 50)
        return a * step * (1 + rng.choice([0, 1e-12, -1e-12])), b * step
    if kind == 3:  # integers
        return float(rng.randint(-1000, 1000)), float(rng.randint(-1000, 1000))
    return rng.uniform(0, scale), rng.uniform(0, scale)


def test_matches_reference_on_random_limits():
    rng = random.Random(20240611)
    for _ in range(4000):
        vmin, vmax = random_limits(rng)
        max_ticks = rng.choice([0, 1, 2, 3, 4, 5, 7, 9, 12, 25, 60])
        same_ticks(nice_ticks(vmin, vmax, max_ticks), ref_ticks(vmin, vmax, max_ticks))


@pytest.mark.parametrize("vmin, vmax", [
    (0, 1), (-3.7, 12.2), (1e-7, 3e-7), (-1e9, -2e8), (123456.789, 123456.7891), (2.5, -2.5),
])
def test_order_of_limits_does_not_matter(vmin, vmax):
    assert nice_ticks(vmin, vmax) == nice_ticks(vmax, vmin)


# --- failures --------------------------------------------------------------------------------

def test_overflowing_span_is_refused():
    with pytest.raises(ValueError, match="^nice_ticks: the span between the limits overflows "
                                         "to infinity; narrow the limits$"):
        nice_ticks(-1e308, 1e308)


@pytest.mark.parametrize("vmin, vmax, max_ticks, count", [
    (0, 1, 2**64 - 1, 10**19 + 1),
    (0, 1e18, 2**63, 5 * 10**18 + 1),
])
def test_tick_list_too_large_is_refused(vmin, vmax, max_ticks, count):
    with pytest.raises(MemoryError) as error:
        nice_ticks(vmin, vmax, max_ticks)
    match = re.fullmatch(r"nice_ticks would need \d+\.\d GB for (\d+) ticks, more than the "
                         r"\d+\.\d GB of memory available; reduce max_ticks", str(error.value))
    assert match
    # The count is worked out in doubles, so it may be off in the last digits.
    assert int(match[1]) == pytest.approx(count, rel=1e-15)


@skip_if_sanitized
def test_tick_list_beyond_the_memory_available_is_refused_before_building():
    assert re.fullmatch(r"nice_ticks would need \d+\.\d GB for 50000001 ticks, more than the "
                        r"\d+\.\d GB of memory available; reduce max_ticks",
                        outcome_under_cap("k.nice_ticks(0, 1, 10**8)"))


def test_large_but_reasonable_count_is_built():
    ticks = nice_ticks(0, 1, 10**6)
    assert len(ticks) == 500001 and ticks[1] == (2e-6, "0.000002")


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(vmin="0", vmax=1), TypeError, "argument 'vmin': "),
    (dict(vmin=0, vmax=None), TypeError, "argument 'vmax': "),
    (dict(vmin=0, vmax=1, max_ticks=-1), OverflowError, ""),
    (dict(vmin=0, vmax=1, max_ticks=2**64), OverflowError, ""),
    (dict(vmin=0, vmax=1, max_ticks=7.0), TypeError, "argument 'max_ticks': "),
    (dict(vmin=0, vmax=1, max_ticks=None), TypeError, "argument 'max_ticks': "),
])
def test_argument_errors(kwargs, error, message):
    with pytest.raises(error) as raised:
        nice_ticks(**kwargs)
    assert str(raised.value).startswith(message)


def test_arity_errors_name_the_function():
    with pytest.raises(TypeError, match=r"^nice_ticks\(\) missing 1 required positional"):
        nice_ticks(0)
    with pytest.raises(TypeError, match=r"^nice_ticks\(\) got an unexpected keyword"):
        nice_ticks(0, 1, step=2)


def test_signature():
    assert str(inspect.signature(nice_ticks)) == "(vmin, vmax, max_ticks=7)"
    assert nice_ticks(vmin=0, vmax=10, max_ticks=3) == nice_ticks(0, 10, 3)


def test_powers_of_ten_are_exact():
    # 10^23 is where the platform's pow is one unit off; the step and the snapped values use
    # the correctly rounded power
    values = [v for v, _ in nice_ticks(0, 1.2000000002e24)]
    assert values == [0.0, 2.5e23, 5e23, 7.5e23, 1e24]
    assert [v for v, _ in nice_ticks(0, 1.2e-11)][1] == round(2e-12 * 1e23) / 1e23
    assert nice_ticks(1.055194183284105e-12, 1.055197165151891e-12, 1) == [
        (1.0551950000000001e-12, "0.00000000000105520")]
