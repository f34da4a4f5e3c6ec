"""Long strokes must look like the same strokes of fewer points.

Each comparison draws a zigzag of 36 points, and the same zigzag with every point repeated 8
times (288 points): the empty segments between repeated points add nothing, so the pictures may
differ only by anti-aliasing. Long dashed and closed strokes keep their pattern's phase through
the repeats, translucent ones are composited once, and banded renders agree with single-band
ones.
"""
import math

import numpy as np
import pytest

import _kestrine_core as core
from pictures import assert_banded_like_single_band, decode_png

BLUE = (0, 0, 200, 255)
TRANSLUCENT = (200, 0, 0, 120)
REPEATS = 8
DPI = 144.0


def zigzag(closed=False):
    rng = np.random.default_rng(2)
    points = [(10 + 14.0 * k, 110 + (1 if k % 2 else -1) * rng.uniform(60, 90))
              for k in range(36)]
    if closed:  # back along the bottom, clear of the teeth, to close on the first point
        points += [(points[-1][0], 212.0), (points[0][0], 212.0)]
    return points


def repeated(points):
    return [p for p in points for _ in range(REPEATS)]


def render(core, points, clip=False, filler=False, **style):
    scene = core.Scene(520, 230)
    if clip:
        scene.begin_group(1, 0, 0, 1, 0, 0, clip=(12, 25, 490, 180))
    scene.add_path(points, **style)
    if clip:
        scene.end_group()
    if filler:  # paints nothing, but makes the page busy enough for parallel bands
        scene.add_path([(k % 2 * 520.0, k * 230 / 1999) for k in range(2000)],
                       fill_color=(0, 0, 0, 0))
    return decode_png(scene.to_png(dpi=DPI)).astype(int)


def assert_same_picture(cut, whole):
    """Equal but for anti-aliasing: a few edge pixels, none far off."""
    diff = np.abs(cut - whole).max(axis=2)
    assert diff.max() <= 64
    assert (diff > 16).sum() <= 40


def assert_drawn_like_whole(core, closed=False, **style):
    points = zigzag(closed)
    assert_same_picture(render(core, repeated(points), close=closed, **style),
                        render(core, points, close=closed, **style))


@pytest.mark.parametrize("cap", ["butt", "square", "round"])
@pytest.mark.parametrize("join", ["miter", "bevel", "round"])
@pytest.mark.parametrize("width", [1.0, 5.0])
def test_solid_stroke(cap, join, width):
    assert_drawn_like_whole(core, stroke_color=BLUE, stroke_width=width, cap=cap, join=join)


@pytest.mark.parametrize("join", ["miter", "bevel", "round"])
def test_closed_stroke(join):
    assert_drawn_like_whole(core, closed=True, stroke_color=BLUE, stroke_width=5.0, join=join)


@pytest.mark.parametrize("cap", ["butt", "square", "round"])
@pytest.mark.parametrize("closed", [False, True])
def test_dashed_stroke_keeps_its_phase(cap, closed):
    assert_drawn_like_whole(core, closed=closed, stroke_color=BLUE, stroke_width=5.0,
                            dash=[8.0, 9.0], cap=cap)


def ring_length(points):
    ring = points + points[:1]
    return sum(math.dist(a, b) for a, b in zip(ring, ring[1:]))


@pytest.mark.parametrize("end", [0.0, 0.25, 0.5, 0.75])
def test_closed_dash_pattern_starts_over_at_the_first_point(end):
    # A closed subpath's pattern runs round to its first point and starts there again; the
    # last dash is joined to the first when both are on there. Periods that end the round on a
    # dash, between two, or on the very start of one (end 0.0 and 0.5) exercise each case.
    length = ring_length(zigzag(closed=True))
    period = length / (160 + end)
    for join in ["miter", "round"]:
        assert_drawn_like_whole(core, closed=True, stroke_color=BLUE, stroke_width=5.0,
                                dash=[period / 2, period / 2], join=join)


@pytest.mark.parametrize("style", [{}, {"dash": [8.0, 9.0]}, {"closed": True}])
@pytest.mark.parametrize("clip", [False, True])
def test_translucent_stroke_is_composited_once(style, clip):
    assert_drawn_like_whole(core, stroke_color=TRANSLUCENT, stroke_width=5.0, clip=clip, **style)


def test_the_comparison_sees_a_second_blend():
    # The same zigzag as two translucent halves that share three teeth: where they overlap the
    # colour is blended twice, which the comparison above must not let pass.
    points = zigzag()
    whole = render(core, points, stroke_color=TRANSLUCENT, stroke_width=5.0)
    scene = core.Scene(520, 230)
    for half in (points[:20], points[17:]):
        scene.add_path(half, stroke_color=TRANSLUCENT, stroke_width=5.0)
    with pytest.raises(AssertionError):
        assert_same_picture(decode_png(scene.to_png(dpi=DPI)).astype(int), whole)


@pytest.mark.parametrize("style", [
    {"stroke_color": TRANSLUCENT, "clip": True},
    {"stroke_color": BLUE, "dash": [8.0, 9.0], "cap": "round"},
    {"stroke_color": BLUE, "close": True, "join": "miter"},
])
def test_banded_and_single_band_renders_agree(style):
    points = repeated(zigzag(closed=style.get("close", False)))
    single = render(core, points, stroke_width=5.0, **style)
    banded = render(core, points, stroke_width=5.0, filler=True, **style)
    assert (single[:, :, :3] < 200).any()
    assert_banded_like_single_band(banded, single)


def test_many_short_runs_are_drawn_like_separate_paths():
    # A line with a gap after every second point: hundreds of two-point subpaths in one path,
    rng = np.random.default_rng(5)
    xs = np.arange(300) * 1.6 + 10.0
    ys = 40 + 150 * rng.random(300)
    ys[2::3] = np.nan
    scene = core.Scene(520, 230)
    scene.add_line_xform(xs, ys, 1, 0, 1, 0, BLUE, stroke_width=1.5)
    runs = core.Scene(520, 230)
    for k in range(0, 300, 3):
        runs.add_path([(xs[k], ys[k]), (xs[k + 1], ys[k + 1])], stroke_color=BLUE,
                      stroke_width=1.5, cap="round")
    assert_same_picture(decode_png(scene.to_png(dpi=DPI)).astype(int),
                        decode_png(runs.to_png(dpi=DPI)).astype(int))


@pytest.mark.parametrize("transform, ends", [
    ((1, 0, 0, 1, 0, 0), [(10.0, 1000.0), (10.0, 9000.0)]),
    ((-1, 0, 0, 1, 20, 0), [(10.0, 1000.0), (10.0, 9000.0)]),  # mirrored: the winding turns
    ((0, 1, -1, 0, 20, 0), [(1000.0, 10.0), (9000.0, 10.0)]),  # a quarter turn
])
def test_a_band_inside_one_piece_of_a_wide_pen_is_painted_whole(transform, ends):
    # On a tall banded page a band that lies wholly inside one piece of a stroke is painted as
    # a rectangle; the bands at the stroke's ends go through its outline. The pen runs down the
    # page over rows 1000 to 9000 and far past both sides, on whole pixels, so the picture is
    # known exactly.
    scene = core.Scene(20, 20000)
    scene.begin_group(*transform)
    scene.add_path(ends, stroke_color=BLUE, stroke_width=8000.0, cap="butt")
    scene.end_group()
    scene.add_path([(k % 2 * 20.0, k * 10.0) for k in range(2001)], fill_color=(0, 0, 0, 0))
    pixels = decode_png(scene.to_png(dpi=72.0))
    assert (pixels[1000:9000] == BLUE).all()
    assert (pixels[:1000] == 255).all() and (pixels[9000:] == 255).all()
