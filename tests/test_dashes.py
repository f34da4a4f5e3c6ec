"""Dashed strokes: the pattern cut along the path, each dash stroked with the caps, seen through
the raster renderer at one pixel per point."""
import numpy as np
import pytest

import _kestrine_core as core
from address_limit import outcome_under_cap, skip_if_sanitized
from pictures import decode_png

BLACK = (0, 0, 0, 255)


def render(core, points, size=(140, 80), close=False, **style):
    scene = core.Scene(*size)
    scene.add_path(points, stroke_color=BLACK, close=close, **style)
    return decode_png(scene.to_png(dpi=72.0)).astype(int)


def ink(pixels, x, y):
    """Coverage of black ink at pixel (x, y), 0 to 1."""
    return (255 - pixels[y, x, 0]) / 255.0


def test_butt_dashes_start_and_end_on_the_pixel():
    # Dashes of 10 and gaps of 5 from x = 10: dash k covers [10 + 15k, 20 + 15k). The first and
    # last pixel of each dash are full and its neighbours outside are empty, so a shift of one
    # pixel either way fails.
    pixels = render(core, [(10, 40), (130, 40)], stroke_width=6.0, dash=[10.0, 5.0])
    for k in range(8):
        start = 10 + 15 * k
        assert ink(pixels, start, 40) > 0.95 and ink(pixels, start + 9, 40) > 0.95
        assert ink(pixels, start - 1, 40) < 0.05 and ink(pixels, start + 10, 40) < 0.05


def test_square_caps_lengthen_each_dash_by_half_the_width():
    pixels = render(core, [(10, 40), (130, 40)], stroke_width=4.0, dash=[10.0, 8.0], cap="square")
    for k in range(6):
        start = 10 + 18 * k
        assert ink(pixels, start - 2, 40) > 0.95 and ink(pixels, start + 11, 40) > 0.95
        assert ink(pixels, start - 3, 40) < 0.05 and ink(pixels, start + 12, 40) < 0.05


def test_zero_length_dashes_with_round_caps_are_dots():
    pixels = render(core, [(10, 40), (130, 40)], stroke_width=6.0, dash=[0.0, 20.0], cap="round")
    for k in range(6):
        centre = 10 + 20 * k
        assert ink(pixels, centre, 40) > 0.95 and ink(pixels, centre - 1, 40) > 0.95
        assert ink(pixels, centre + 10, 40) < 0.05
    # butt caps leave a zero-length dash with nothing to see
    butt = render(core, [(10, 40), (130, 40)], stroke_width=6.0, dash=[0.0, 20.0])
    assert 255 - butt[:, :, 0].min() <= 8


def test_the_pattern_runs_on_across_corners():
    # An L of legs 25 and 100 with dashes of 30: the first dash turns the corner, 5 along the
    # second leg, and the gap after it ends 15 further on.
    pixels = render(core, [(10, 10), (35, 10), (35, 110)], size=(60, 130), stroke_width=4.0,
                    dash=[30.0, 10.0])
    assert ink(pixels, 35, 13) > 0.95 and ink(pixels, 35, 14) > 0.95
    assert ink(pixels, 35, 16) < 0.05 and ink(pixels, 35, 24) < 0.05
    assert ink(pixels, 35, 25) > 0.95


@pytest.mark.parametrize("dash, joined", [([40.0, 20.0], True), ([30.0, 20.0], False)])
def test_a_closed_outline_joins_its_last_dash_to_its_first(dash, joined):
    # A square of side 50 (perimeter 200) from its top-left corner. With dashes of 40 and gaps
    # of 20 the pattern is on at the end of the round and at the start, so the two dashes meet
    # in a mitre at the first corner; with 30 and 20 the round ends on a gap and the first
    # dash starts with a butt cap, leaving the outside of the corner empty.
    square = [(10, 10), (60, 10), (60, 60), (10, 60)]
    pixels = render(core, square, close=True, stroke_width=6.0, join="miter", dash=dash)
    corner = ink(pixels, 8, 8)
    assert corner > 0.95 if joined else corner < 0.05
    assert ink(pixels, 30, 10) > 0.95  # inside the first dash either way


def random_line(count, seed=7, size=(400, 300)):
    rng = np.random.default_rng(seed)
    return rng.uniform(0, size[0], count), rng.uniform(0, size[1], count)


@pytest.mark.parametrize("dash, cap, share", [
    ([1e-12, 1e-12], "butt", 0.5),
    ([1e-3, 3e-3], "butt", 0.25),
    ([0.1, 0.3], "butt", 0.25),
    ([0.2, 0.4], "square", 1.0),    # each cap lengthens the dash by more than the gap
    ([0.0, 0.5], "round", 1.0),
])
def test_a_pattern_finer_than_a_pixel_is_the_solid_stroke_at_its_coverage(dash, cap, share):
    # Drawn one dash at a time, such a pattern takes unbounded memory and time for a shade the
    # solid stroke gives: its ink is the solid stroke's, in the share of the line it covers.
    points = [(10, 40), (130, 40), (70, 70)]
    solid = render(core, points, stroke_width=4.0, cap=cap)
    dashed = render(core, points, stroke_width=4.0, cap=cap, dash=dash)
    total = lambda pixels: (255 - pixels[:, :, 0]).sum()
    assert total(dashed) == pytest.approx(share * total(solid), rel=0.02)


@skip_if_sanitized
def test_a_dense_dashed_line_stays_within_its_band_s_memory():
    # 30,000 random points with one-point dashes: millions of dashes on one page, which once
    # took a gigabyte. Their working memory is a piece of dashes and a band's coverage.
    call = ("xs = np.random.default_rng(7).uniform(0, 400, 30_000); "
            "ys = np.random.default_rng(8).uniform(0, 300, 30_000); s = k.Scene(400, 300); "
            "s.add_line_xform(xs, ys, 1, 0, 1, 0, (0, 0, 0, 255), 1.5, dash=[1, 1]); "
            "s.add_line_xform(xs, ys, 1, 0, 1, 0, (0, 0, 0, 255), 1.5, dash=[1e-12, 1e-12]); "
            "s.to_png(dpi=72)")
    assert outcome_under_cap(call, room=256 * 2**20) == "no MemoryError"


@pytest.mark.parametrize("color", [(200, 0, 0, 120), (0, 0, 0, 255)])
def test_dashes_cut_in_pieces_are_blended_once(color):
    # A random line whose dashes fill several pieces and cross each other everywhere: where
    # dashes of different pieces cross, the colour must be blended once, as within one piece.
    xs, ys = random_line(1500, seed=3, size=(300, 200))
    scene = core.Scene(300, 200)
    scene.add_line_xform(xs, ys, 1, 0, 1, 0, color, 3.0, dash=[0.6, 0.6])
    pixels = decode_png(scene.to_png(dpi=144)).astype(int)
    r, g, b, a = color
    once = [round(c * a / 255 + 255 * (1 - a / 255)) for c in (r, g, b)]
    inked = (pixels[:, :, :3] != 255).any(axis=2)
    assert inked.mean() > 0.3  # the dashes do cover the page
    for channel in range(3):
        assert pixels[:, :, channel][inked].min() >= once[channel] - 2
    if color[3] == 255:
        assert (pixels[:, :, 0] <= 2).mean() > 0.2  # and fully where they cover a pixel
