"""Colormap metrics: perceptual uniformity and CVD safety ratio, against the same measures
computed independently with NumPy."""
import math

import numpy as np
import pytest

import _kestrine_core as core
import color_reference as ref

KINDS = ["protanopia", "deuteranopia", "tritanopia"]
GRAY = [(i, i, i) for i in range(256)]
RNG = np.random.default_rng(99)


def reference_uniformity(table):
    if len(table) < 3:
        return 0.0
    ucs = ref.CAM16.ucs(np.array(table))
    steps = ref.ucs_distance(ucs[:-1], ucs[1:])
    mean = steps.mean()
    return 0.0 if mean <= 1e-9 else float(np.sqrt(((steps - mean) ** 2).mean()) / mean)


def min_pairwise(colors):
    ucs = ref.CAM16.ucs(np.array(colors))
    i, j = np.triu_indices(len(colors), k=1)
    return ref.ucs_distance(ucs[i], ucs[j]).min() if len(i) else math.inf


def reference_safety(table, kind):
    n = len(table)
    if n == 0:
        return math.nan
    samples = table if n <= 16 else [table[k * (n - 1) // 15] for k in range(16)]
    d0 = min_pairwise(samples)
    if d0 <= 1e-9:
        return 1.0
    simulated = ref.simulate(np.array(samples), kind)
    with np.errstate(invalid="ignore"):
        return float(np.clip(min_pairwise(simulated) / d0, 0.0, 1.0))


def random_table(length):
    return [tuple(int(c) for c in row) for row in RNG.integers(0, 256, size=(length, 3))]


TABLES = {
    "gray": GRAY,
    "viridis-like": core.colormap_table_from_stops(
        [(0, (68, 1, 84)), (0.5, (33, 145, 140)), (1, (253, 231, 37))], "oklab"),
    "random-40": random_table(40),
    "random-17": random_table(17),
    "random-5": random_table(5),
    "one-jump": [(10, 10, 10)] * 100 + [(250, 250, 250)] * 100,
}


@pytest.mark.parametrize("table", [[], [(1, 2, 3)], [(0, 0, 0), (255, 255, 255)],
                                   [(40, 80, 120)] * 256])
def test_uniformity_of_short_and_constant_tables_is_zero(table):
    assert core.perceptual_uniformity(table) == 0.0


def test_equal_steps_give_zero_and_one_jump_a_large_value():
    alternating = [(200, 30, 30), (30, 30, 200)] * 64
    assert core.perceptual_uniformity(alternating) == pytest.approx(0.0, abs=1e-12)
    ramp = [(i, i, i) for i in range(0, 250, 10)]
    jump = [(20, 20, 20)] * 20 + [(230, 230, 230)] + [(230, 230, 230)] * 20
    assert core.perceptual_uniformity(jump) > 4
    assert core.perceptual_uniformity(jump) > 10 * core.perceptual_uniformity(ramp)


@pytest.mark.parametrize("name", TABLES)
def test_uniformity_matches_the_reference(name):
    table = TABLES[name]
    assert core.perceptual_uniformity(table) == pytest.approx(reference_uniformity(table),
                                                              rel=1e-9, abs=1e-12)


@pytest.mark.parametrize("kind", KINDS)
def test_safety_of_gray_is_exactly_one(kind):
    assert core.cvd_safety_ratio(GRAY, kind) == 1.0


@pytest.mark.parametrize("kind", KINDS)
def test_safety_of_degenerate_tables(kind):
    assert core.cvd_safety_ratio([(9, 9, 9)] * 30, kind) == 1.0
    assert math.isnan(core.cvd_safety_ratio([], kind))
    assert math.isnan(core.cvd_safety_ratio([(200, 0, 0)], kind))


def test_red_to_green_under_protanopia_and_deuteranopia():
    table = core.colormap_table_from_stops([(0, (255, 0, 0)), (1, (0, 160, 0))], "srgb")
    assert core.cvd_safety_ratio(table, "protanopia") == 0.0
    assert core.cvd_safety_ratio(table, "deuteranopia") == pytest.approx(0.23, abs=0.005)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("name", TABLES)
def test_safety_matches_the_reference(name, kind):
    table = TABLES[name]
    assert core.cvd_safety_ratio(table, kind) == pytest.approx(reference_safety(table, kind),
                                                               rel=1e-9, abs=1e-12)


def test_safety_samples_sixteen_entries():
    # Only the sampled entries matter: changing an unsampled entry leaves the ratio alone.
    table = random_table(256)
    sampled = {k * 255 // 15 for k in range(16)}
    changed = [(0, 0, 0) if i not in sampled else c for i, c in enumerate(table)]
    for kind in KINDS:
        assert core.cvd_safety_ratio(changed, kind) == core.cvd_safety_ratio(table, kind)


@pytest.mark.parametrize("table", [GRAY, []])
def test_unknown_kind(table):
    with pytest.raises(ValueError) as info:
        core.cvd_safety_ratio(table, "Deuteranopia")
    assert str(info.value) == 'unknown CVD kind "Deuteranopia"'


def test_table_is_converted_before_the_kind():
    with pytest.raises(TypeError) as info:
        core.cvd_safety_ratio([[1, 2, 3]], "no such kind")
    assert str(info.value) == "argument 'table': 'list' object is not an instance of 'tuple'"
    with pytest.raises(TypeError) as info:
        core.perceptual_uniformity("table")
    assert str(info.value) == "argument 'table': Can't extract `str` to `Vec`"
