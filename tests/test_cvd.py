"""Colour-vision-deficiency simulation: published values, grays, the model's matrices applied
independently, and the kind names."""
import numpy as np
import pytest

import _kestrine_core as core
import color_reference as ref

KINDS = ["protanopia", "deuteranopia", "tritanopia"]
SAMPLE = [tuple(int(c) for c in row)
          for row in np.random.default_rng(7).integers(0, 256, size=(2000, 3))]


@pytest.mark.parametrize("kind, expected", [
    ("protanopia", (109, 95, 0)),
    ("deuteranopia", (163, 144, 0)),
    ("tritanopia", (255, 0, 15)),
])
def test_pure_red(kind, expected):
    assert core.simulate_cvd((255, 0, 0), kind) == expected
    assert core.simulate_cvd(rgb=(255, 0, 0), kind=kind) == expected


@pytest.mark.parametrize("kind", KINDS)
def test_every_gray_simulates_to_itself(kind):
    for level in range(256):
        assert core.simulate_cvd((level, level, level), kind) == (level, level, level)


@pytest.mark.parametrize("kind", KINDS)
def test_matches_the_model_on_a_sample(kind):
    mine = np.array([core.simulate_cvd(rgb, kind) for rgb in SAMPLE])
    np.testing.assert_array_equal(mine, ref.simulate(np.array(SAMPLE), kind))


@pytest.mark.parametrize("kind, message", [
    ("protan", 'unknown CVD kind "protan"'),
    ("Protanopia", 'unknown CVD kind "Protanopia"'),
    ("", 'unknown CVD kind ""'),
    (" tritanopia", 'unknown CVD kind " tritanopia"'),
    ('say "hi"\\', 'unknown CVD kind "say \\"hi\\"\\\\"'),
    ("tab\there\nnew\rret\0nul", 'unknown CVD kind "tab\\there\\nnew\\rret\\0nul"'),
    ("bell\x07 del\x7f c1\x85", 'unknown CVD kind "bell\\u{7} del\\u{7f} c1\\u{85}"'),
    ("café 'quoted'", "unknown CVD kind \"café 'quoted'\""),
])
def test_unknown_kinds(kind, message):
    with pytest.raises(ValueError) as info:
        core.simulate_cvd((1, 2, 3), kind)
    assert str(info.value) == message


def test_kind_must_be_a_str():
    with pytest.raises(TypeError) as info:
        core.simulate_cvd((1, 2, 3), b"protanopia")
    assert str(info.value) == "argument 'kind': 'bytes' object is not an instance of 'str'"
