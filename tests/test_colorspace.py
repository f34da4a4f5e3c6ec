"""Colour-space conversions: published values, clipping, argument errors, independent NumPy
formulas on a random sample, and round trips over a dense grid of byte triples."""
import math

import numpy as np
import pytest

import _kestrine_core as core
import color_reference as ref

RNG = np.random.default_rng(20240601)
SAMPLE = [tuple(int(c) for c in row) for row in RNG.integers(0, 256, size=(1500, 3))]
SAMPLE += [(0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255), (128, 128, 128)]
# Every fifth level per channel plus the top: 52^3 = 140,608 triples.
LEVELS = list(range(0, 256, 5))
GRID = [(r, g, b) for r in LEVELS for g in LEVELS for b in LEVELS]

BYTES_TO_FLOATS = ["srgb_to_linear", "srgb_to_xyz", "srgb_to_lab", "srgb_to_oklab",
                   "srgb_to_oklch", "srgb_to_cam16ucs"]
FLOATS_TO_BYTES = [("linear_to_srgb", "rgb"), ("xyz_to_srgb", "xyz"), ("lab_to_srgb", "lab"),
                   ("oklab_to_srgb", "lab"), ("oklch_to_srgb", "lch"),
                   ("cam16ucs_to_srgb", "ucs")]


def convert_all(name, triples):
    function = getattr(core, name)
    return np.array([function(t) for t in triples], dtype=np.float64)


def ucs_cartesian(ucs):
    h = np.radians(ucs[:, 2])
    return np.stack([ucs[:, 0], ucs[:, 1] * np.cos(h), ucs[:, 1] * np.sin(h)], axis=1)


# ---- published values ----

def test_lab_of_white_black_and_red():
    L, a, b = core.srgb_to_lab((255, 255, 255))
    assert L == 100.0 and abs(a) < 1e-4 and abs(b) < 1e-4
    assert core.srgb_to_lab((0, 0, 0)) == (0.0, 0.0, 0.0)
    assert core.srgb_to_lab((255, 0, 0)) == pytest.approx((53.2408, 80.0925, 67.2032), abs=1e-4)


def test_xyz_of_white_is_clamped_to_the_white_point():
    assert core.srgb_to_xyz((255, 255, 255)) == (0.95047, 1.0, 1.08883)


def test_oklab_of_red_and_white():
    assert core.srgb_to_oklab((255, 0, 0)) == pytest.approx((0.627955, 0.224863, 0.125846),
                                                            abs=1e-6)
    L, a, b = core.srgb_to_oklab((255, 255, 255))
    assert abs(L - 1) < 1e-8 and abs(a) < 1e-7 and abs(b) < 1e-7


def test_cam16ucs_of_black_white_and_grays():
    assert core.srgb_to_cam16ucs((0, 0, 0)) == (0.0, 0.0, 0.0)
    j, m, h = core.srgb_to_cam16ucs((255, 255, 255))
    # The illuminant is not fully discounted, so white keeps a little colourfulness.
    assert j == pytest.approx(100.0, abs=1e-9)
    assert m == pytest.approx(1.86, abs=0.01)
    assert h == pytest.approx(209.5, abs=0.1)
    for level in (32, 128, 200):
        j, m, h = core.srgb_to_cam16ucs((level, level, level))
        assert 0 < j < 100 and m > 0 and h == pytest.approx(209.5, abs=0.5)


@pytest.mark.parametrize("ucs", [(0.0, 50.0, 120.0), (0.0, 0.0, 0.0), (250.0, 10.0, 30.0),
                                 (1e6, 0.0, 0.0), (-5.0, 3.0, 3.0)])
def test_cam16ucs_without_lightness_is_black(ucs):
    assert core.cam16ucs_to_srgb(ucs) == (0, 0, 0)


def test_far_out_of_gamut_oklab_is_clipped_per_channel():
    expected = tuple(int(c) for c in ref.oklab_to_bytes([[1.0, 0.4, 0.4]])[0])
    assert core.oklab_to_srgb((1.0, 0.4, 0.4)) == expected
    assert expected[0] == 255 and 0 in expected


@pytest.mark.parametrize("lightness, hue", [(0.5, 30.0), (0.8, 250.0), (0.2, 0.0)])
def test_negative_and_nan_chroma_mean_neutral(lightness, hue):
    neutral = core.oklch_to_srgb((lightness, 0.0, hue))
    assert core.oklch_to_srgb((lightness, -0.3, hue)) == neutral
    assert core.oklch_to_srgb((lightness, math.nan, hue)) == neutral


@pytest.mark.parametrize("name, triple, expected", [
    ("linear_to_srgb", (2.0, -1.0, 0.5), (255, 0, 188)),
    ("linear_to_srgb", (math.nan, math.inf, -math.inf), (0, 255, 0)),
    ("xyz_to_srgb", (0.95047, 1.0, 1.08883), (255, 255, 255)),
    ("xyz_to_srgb", (-1.0, -1.0, -1.0), (0, 0, 0)),
    ("xyz_to_srgb", (5.0, 5.0, 5.0), (255, 255, 255)),
    ("lab_to_srgb", (100.0, 0.0, 0.0), (255, 255, 255)),
    ("lab_to_srgb", (0.0, 0.0, 0.0), (0, 0, 0)),
    ("lab_to_srgb", (math.nan, 0.0, 0.0), (0, 0, 0)),
    ("oklab_to_srgb", (2.0, 0.0, 0.0), (255, 255, 255)),
    ("oklch_to_srgb", (-1.0, 0.0, 0.0), (0, 0, 0)),
])
def test_byte_results_clip_each_channel(name, triple, expected):
    assert getattr(core, name)(triple) == expected


def test_linear_light_levels():
    for level in range(256):
        linear = core.srgb_to_linear((level, level, level))
        assert linear[0] == linear[1] == linear[2]
        assert 0.0 <= linear[0] <= 1.0
        assert core.linear_to_srgb(linear) == (level, level, level)


@pytest.mark.parametrize("name", ["srgb_to_oklch", "srgb_to_cam16ucs"])
def test_hues_are_degrees_below_360(name):
    hues = convert_all(name, SAMPLE)[:, 2]
    assert np.all((hues >= 0) & (hues < 360))


def test_oklch_hue_of_a_neutral_is_zero():
    assert core.srgb_to_oklch((0, 0, 0)) == (0.0, 0.0, 0.0)


# ---- argument errors ----

@pytest.mark.parametrize("name", BYTES_TO_FLOATS + ["simulate_cvd"])
@pytest.mark.parametrize("value, error, message", [
    ([1, 2, 3], TypeError, "argument 'rgb': 'list' object is not an instance of 'tuple'"),
    (None, TypeError, "argument 'rgb': 'None' is not an instance of 'tuple'"),
    ((1, 2), ValueError, "expected tuple of length 3, but got tuple of length 2"),
    ((1, 2, 3, 4), ValueError, "expected tuple of length 3, but got tuple of length 4"),
    ((256, 0, 0), OverflowError, "out of range integral type conversion attempted"),
    ((0, -1, 0), OverflowError, "out of range integral type conversion attempted"),
])
def test_byte_triple_errors(name, value, error, message):
    args = (value, "protanopia") if name == "simulate_cvd" else (value,)
    with pytest.raises(error) as info:
        getattr(core, name)(*args)
    assert str(info.value) == message


@pytest.mark.parametrize("name, argument", FLOATS_TO_BYTES)
def test_float_triple_errors(name, argument):
    function = getattr(core, name)
    with pytest.raises(TypeError) as info:
        function([0.1, 0.2, 0.3])
    assert str(info.value) == f"argument '{argument}': 'list' object is not an instance of 'tuple'"
    with pytest.raises(TypeError) as info:
        function((0.1, "x", 0.3))
    assert str(info.value).startswith(f"argument '{argument}': ")
    with pytest.raises(ValueError, match="expected tuple of length 3, but got tuple of length 2"):
        function((0.1, 0.2))
    # Keywords use the argument's own name; integers are floats too.
    assert function(**{argument: (0, 0, 0)}) == function((0.0, 0.0, 0.0))


def test_distance_names_each_argument():
    for argument, args in (("a", ([0, 0, 0], (0, 0, 0))), ("b", ((0, 0, 0), [0, 0, 0]))):
        with pytest.raises(TypeError) as info:
            core.cam16ucs_distance(*args)
        assert str(info.value).startswith(f"argument '{argument}': ")


# ---- independent formulas on a random sample ----

@pytest.mark.parametrize("name, reference", [
    ("srgb_to_linear", lambda rgb: np.clip(ref.decode(rgb), 0, 1)),
    ("srgb_to_xyz", lambda rgb: np.clip(ref.xyz(rgb), 0, ref.WHITE)),
    ("srgb_to_lab", ref.lab),
    ("srgb_to_oklab", ref.oklab),
])
def test_forward_conversions_match_the_formulas(name, reference):
    np.testing.assert_allclose(convert_all(name, SAMPLE), reference(np.array(SAMPLE)),
                               rtol=0, atol=1e-9)


def test_oklch_matches_the_formula():
    mine = convert_all("srgb_to_oklch", SAMPLE)
    expected = ref.oklch(np.array(SAMPLE))
    np.testing.assert_allclose(mine[:, :2], expected[:, :2], rtol=0, atol=1e-12)
    # Compare hues as angles: near-neutral colours may sit on either side of 0/360.
    delta = np.abs((mine[:, 2] - expected[:, 2] + 180) % 360 - 180)
    assert np.all(delta[mine[:, 1] > 1e-6] < 1e-6)


def test_cam16ucs_matches_the_published_model():
    mine = convert_all("srgb_to_cam16ucs", SAMPLE)
    expected = ref.CAM16.ucs(np.array(SAMPLE))
    np.testing.assert_allclose(mine[:, :2], expected[:, :2], rtol=0, atol=1e-9)
    np.testing.assert_allclose(ucs_cartesian(mine), ucs_cartesian(expected), rtol=0, atol=1e-9)


def test_cam16ucs_distance_is_euclidean_in_ucs():
    pairs = list(zip(SAMPLE[:300], SAMPLE[300:600]))
    mine = np.array([core.cam16ucs_distance(a, b) for a, b in pairs])
    first = ref.CAM16.ucs(np.array([a for a, _ in pairs]))
    second = ref.CAM16.ucs(np.array([b for _, b in pairs]))
    np.testing.assert_allclose(mine, ref.ucs_distance(first, second), rtol=1e-9, atol=1e-9)
    assert core.cam16ucs_distance((10, 200, 30), (10, 200, 30)) == 0.0


def random_floats(low, high, count=800):
    return RNG.uniform(low, high, size=(count, 3))


@pytest.mark.parametrize("name, inputs, reference", [
    ("linear_to_srgb", random_floats(-0.2, 1.2), ref.linear_to_bytes),
    ("xyz_to_srgb", random_floats(-0.1, 1.1), lambda x: ref.linear_to_bytes(x @ ref.XYZ_TO_SRGB.T)),
    ("lab_to_srgb", random_floats(-1, 1) * [50, 120, 120] + [50, 0, 0], ref.lab_to_bytes),
    ("oklab_to_srgb", random_floats(-1, 1) * [0.5, 0.35, 0.35] + [0.5, 0, 0], ref.oklab_to_bytes),
    ("cam16ucs_to_srgb", random_floats(0, 1) * [110, 50, 360], ref.CAM16.ucs_to_bytes),
])
def test_inverse_conversions_match_the_formulas(name, inputs, reference):
    function = getattr(core, name)
    mine = np.array([function(tuple(float(v) for v in row)) for row in inputs])
    np.testing.assert_array_equal(mine, reference(inputs))


def test_oklch_to_srgb_matches_the_formula():
    lch = random_floats(0, 1) * [1, 0.3, 720] - [0, 0, 360]
    h = np.radians(lch[:, 2])
    lab = np.stack([lch[:, 0], lch[:, 1] * np.cos(h), lch[:, 1] * np.sin(h)], axis=1)
    mine = np.array([core.oklch_to_srgb(tuple(float(v) for v in row)) for row in lch])
    np.testing.assert_array_equal(mine, ref.oklab_to_bytes(lab))


# ---- round trips over the dense grid ----

@pytest.mark.parametrize("forward, inverse", [
    ("srgb_to_oklab", "oklab_to_srgb"),
    ("srgb_to_oklch", "oklch_to_srgb"),
    ("srgb_to_lab", "lab_to_srgb"),
    ("srgb_to_xyz", "xyz_to_srgb"),
    ("srgb_to_cam16ucs", "cam16ucs_to_srgb"),
])
def test_round_trip_over_the_grid(forward, inverse):
    to_space = getattr(core, forward)
    back = getattr(core, inverse)
    failures = [rgb for rgb in GRID if back(to_space(rgb)) != rgb]
    assert failures == []
