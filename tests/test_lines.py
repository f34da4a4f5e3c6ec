"""Data lines and bands: scales, the affine map, gaps, the corridor simplifier and band outlines,
seen through the raster renderer."""
import math

import numpy as np
import pytest

import _kestrine_core as core
from pictures import assert_refused, decode_png

BLACK = (0, 0, 0, 255)
BLUE = (0, 0, 255, 255)
NAN = math.nan


def render(scene, dpi=72.0):
    return decode_png(scene.to_png(dpi=dpi)).astype(int)


def line_image(core, xs, ys, size=(60, 40), dpi=72.0, **options):
    scene = core.Scene(*size)
    scene.add_line_xform(xs, ys, 1, 0, 1, 0, BLACK, **options)
    return render(scene, dpi)


def path_image(core, points, size=(60, 40), dpi=72.0, **style):
    scene = core.Scene(*size)
    scene.add_path(points, stroke_color=BLACK, **style)
    return render(scene, dpi)


def ink(pixels):
    """Coverage of black ink on white, 0 to 1 per pixel."""
    return (255 - pixels[:, :, 0]) / 255.0


def test_line_matches_the_same_path(lenient):
    xs, ys = [5, 20, 30, 55], [5, 35, 10, 30]
    style = dict(stroke_width=3.0, dash=[4.0, 2.0], cap="square", join="miter")
    assert (line_image(core, xs, ys, simplify=False, **style) ==
            path_image(core, list(zip(xs, ys)), **style)).all()
    # defaults are round caps and joins; unknown names fall back to butt and round
    assert (line_image(core, xs, ys, stroke_width=4.0) ==
            path_image(core, list(zip(xs, ys)), stroke_width=4.0, cap="round", join="round")).all()
    assert (line_image(core, xs, ys, stroke_width=4.0, cap="Round", join="") ==
            path_image(core, list(zip(xs, ys)), stroke_width=4.0, cap="butt", join="round")).all()
    # a one-entry dash is solid
    assert (line_image(core, xs, ys, dash=[3.0]) == line_image(core, xs, ys)).all()


def test_affine_map_places_points():
    # x = 2 * v + 10, y = -3 * v + 35
    scene = core.Scene(60, 40)
    scene.add_line_xform([0, 20], [0, 10], 2, 10, -3, 35, BLACK, cap="butt")
    assert (render(scene) == path_image(core, [(10, 35), (50, 5)])).all()


def test_the_shorter_array_decides(lenient):
    assert (line_image(core, [5, 20, 35, 50, 55], [5, 30, 5]) ==
            path_image(core, [(5, 5), (20, 30), (35, 5)], cap="round")).all()


def test_log_scale_drops_non_positive_values():
    # x = 10 * log10(v) + 10: the line starts at v = 1
    scene = core.Scene(60, 40)
    scene.add_line_xform([-1, 0, 1, 10, 100], [5, 35, 5, 30, 5], 10, 10, 1, 0, BLACK,
                         x_scale="log")
    assert (render(scene) == path_image(core, [(10, 5), (20, 30), (30, 5)], cap="round")).all()


def test_gaps_split_the_line():
    xs = [5, 15, 25, 35, 45, 55]
    ys = [20, 10, NAN, 30, math.inf, 30]
    split = core.Scene(60, 40)
    split.add_line_xform(xs, ys, 1, 0, 1, 0, BLACK, stroke_width=2.0)
    pieces = core.Scene(60, 40)
    pieces.add_line_xform(xs[:2], ys[:2], 1, 0, 1, 0, BLACK, stroke_width=2.0)
    pieces.add_line_xform(xs[3:4], ys[3:4], 1, 0, 1, 0, BLACK, stroke_width=2.0)
    pieces.add_line_xform(xs[5:], ys[5:], 1, 0, 1, 0, BLACK, stroke_width=2.0)
    image = render(split)
    assert (image == render(pieces)).all()
    assert ink(image)[:, 17:43].max() == 0  # nothing across the gaps
    assert ink(image)[10:20, 5:15].max() > 0.5


def test_empty_and_unplottable_lines_draw_nothing(lenient):
    blank = render(core.Scene(60, 40))
    for xs, ys, scale in [([], [], "linear"), ([1.0, 2.0], [], "linear"),
                          ([-1.0, 0.0, -5.0], [1.0, 2.0, 3.0], "log")]:
        scene = core.Scene(60, 40)
        scene.add_line_xform(xs, ys, 1, 0, 1, 0, BLACK, x_scale=scale)
        assert (render(scene) == blank).all()


# The simplifier is observed at 3600 dpi, where its default tolerance of 0.1 pt is 5 pixels.
ZOOM = 72.0 * 50


def zoomed_line(core, xs, ys, **options):
    return line_image(core, xs, ys, size=(12, 6), dpi=ZOOM, stroke_width=0.02, **options)


def noisy_straight_line(count=2000):
    """Points along y = 3 from x = 1 to 11, within +-0.04 pt of it except the first two and the
    last, which lie on it (the second sets the simplifier's direction)."""
    xs = np.concatenate([[1.0], np.linspace(1.5, 11.0, count)])
    ys = 3.0 + 0.04 * np.sin(np.arange(count + 1) * 1.7)
    ys[:2] = ys[-1] = 3.0
    return xs, ys


def test_noise_within_the_tolerance_is_simplified_away():
    xs, ys = noisy_straight_line()
    straight = zoomed_line(core, [xs[0], xs[-1]], [ys[0], ys[-1]])
    assert (zoomed_line(core, xs, ys) == straight).all()
    wiggly = zoomed_line(core, xs, ys, simplify=False)
    assert np.abs(wiggly - straight).max() > 100
    # a threshold of zero or below keeps every point
    for threshold in (0.0, -1.0):
        assert (zoomed_line(core, xs, ys, simplify_threshold=threshold) == wiggly).all()


def test_collinear_points_keep_only_the_ends():
    xs = np.linspace(1.0, 11.0, 10_000)
    ys = 1.0 + 0.4 * (xs - 1.0)
    ends = zoomed_line(core, [1.0, 11.0], [1.0, 5.0])
    assert (zoomed_line(core, xs, ys) == ends).all()
    # the rasterizer rounds 10,000 short segments differently from one long one
    assert (zoomed_line(core, xs, ys, simplify=False) != ends).any()


def test_zigzag_above_the_tolerance_survives():
    xs = np.arange(1.0, 11.0, 0.5)
    ys = np.where(np.arange(len(xs)) % 2 == 0, 2.0, 3.0)  # teeth 1 pt high
    full = zoomed_line(core, xs, ys, simplify=False)
    assert (zoomed_line(core, xs, ys) == full).all()
    flattened = zoomed_line(core, xs, ys, simplify_threshold=5.0)
    assert (flattened != full).any()


@pytest.mark.parametrize("tip", [2000, 4000])  # mid-run, and at the end of the run
def test_spike_that_returns_along_itself_keeps_its_tip(tip):
    # dense samples with one far up: the line runs out to the tip and back almost along the same
    # page line, which must not cut the tip off
    xs = np.linspace(1.0, 11.0, 4001)
    ys = np.full(xs.shape, 5.0)
    ys[tip] = 1.0
    if tip == 4000:
        xs[tip] = xs[tip - 1]
        xs, ys = np.append(xs, xs[tip]), np.append(ys, 3.0)  # back down half way
    simplified = ink(zoomed_line(core, xs, ys))
    full = ink(zoomed_line(core, xs, ys, simplify=False))
    tip_rows = slice(45, 60)  # y = 1 pt is row 50 at 50x
    assert full[tip_rows].max() > 0.3
    assert simplified[tip_rows].max() > 0.3


def test_simplified_noisy_line_looks_like_the_full_one():
    # 100,000 noisy points at 1,000 per point of page width: simplification keeps the envelope
    rng = np.random.default_rng(4)
    t = np.linspace(0.0, 10.0, 100_000)
    ys = np.exp(0.6 * t) * (1 + 0.25 * np.sin(9 * t)) * np.exp(0.08 * rng.normal(size=t.size))

    def image(simplify):
        scene = core.Scene(120, 80)
        scene.add_line_xform(t, ys, 11, 5, -20, 75, BLACK, stroke_width=0.5, simplify=simplify,
                             y_scale="log")
        return render(scene, dpi=144)

    # Edge pixels may differ by up to two thirds of their coverage, in a few places: the
    # rasterizer adds up the coverage of the many overlapping pieces of the full line where
    # they share an edge pixel. A line off by a pixel would differ by far more, all along its
    # edges.
    diff = np.abs(image(True) - image(False)).max(axis=2)
    inked = (image(False)[:, :, 0] < 255).sum()
    assert diff.max() <= 170 and (diff > 64).sum() <= 0.03 * inked


# Scales are measured through a band from f(lo) to f(hi) along x: on a row across it the summed
# coverage is its width in pixels, ax * (f(hi) - f(lo)).
def band_width(core, scale, lo, hi, ax=100.0):
    scene = core.Scene(460, 20)
    scene.add_band_xform([0, 20], [lo, lo], [hi, hi], ax, 230, 1, 0, BLACK, swap_axes=True,
                         x_scale=scale)
    return ink(render(scene))[10].sum()


def symlog(v, t=1.0):
    if abs(v) <= t:
        return v * 1.1111111111111112
    return math.copysign(t * (math.log(abs(v) / t) / 2.302585092994046 + 1.1111111111111112), v)


@pytest.mark.parametrize("scale, lo, hi, expected", [
    ("linear", 0, 2, 2.0),
    ("log", 1, 100, 2.0),
    ("logit", 0.5, 0.9, math.log10(9)),
    ("symlog", 0, 0.5, 0.5555555555555556),
    ("symlog", 0, 10, 2.111111111111111),
    ("symlog", -10, 0, 2.111111111111111),
    ("symlog:0.5", 0, 2, symlog(2, 0.5)),
    ("symlog:1e-1", 0, 2, symlog(2, 0.1)),
    ("symlog:+2", 0, 2, symlog(2, 2.0)),
    ("symlog:-2", 0, 2, symlog(2)),
    ("symlog:abc", 0, 2, symlog(2)),
    ("symlog:", 0, 2, symlog(2)),
    ("symlog:inf", 0, 2, symlog(2)),
    ("symlog:nan", 0, 2, symlog(2)),
    ("SYMLOG", 0, 2, 2.0),
    ("Log", 0, 2, 2.0),
    ("log:2", 0, 2, 2.0),
    ("", 0, 2, 2.0),
])
def test_scales(lenient, scale, lo, hi, expected):
    assert band_width(core, scale, lo, hi) == pytest.approx(100 * expected, abs=0.05)


def test_band_outline():
    # seq along x, bounds along y: the rectangle x in [10, 50], y in [10, 30]
    scene = core.Scene(60, 40)
    scene.add_band_xform([10, 50], [10, 10], [30, 30], 1, 0, 1, 0, BLUE)
    rectangle = core.Scene(60, 40)
    rectangle.add_path([(10, 10), (50, 10), (50, 30), (10, 30)], fill_color=BLUE, close=True)
    assert (render(scene) == render(rectangle)).all()
    # swapped: seq = [0, 1] runs along y, bounds 0..5 along x (data units scaled by 8)
    swapped = core.Scene(60, 40)
    swapped.add_band_xform([0, 1], [0, 0], [5, 5], 8, 10, 8, 10, BLUE, swap_axes=True)
    rectangle = core.Scene(60, 40)
    rectangle.add_path([(10, 10), (50, 10), (50, 18), (10, 18)], fill_color=BLUE, close=True)
    assert (render(swapped) == render(rectangle)).all()


def test_band_leaves_out_unplottable_points():
    with_gap = core.Scene(60, 40)
    with_gap.add_band_xform([10, 30, 50], [10, NAN, 10], [30, 30, math.inf], 1, 0, 1, 0, BLUE)
    joined = core.Scene(60, 40)
    joined.add_path([(10, 10), (50, 10), (30, 30), (10, 30)], fill_color=BLUE, close=True)
    assert (render(with_gap) == render(joined)).all()


@pytest.mark.parametrize("seq, lo, hi", [
    ([10], [10], [30]),  # one entry
    ([10, 50, 60], [10, 10], [30]),  # the shortest array has one entry
    ([10, 50], [NAN, NAN], [30, NAN]),  # one plottable point
])
def test_bands_too_small_add_nothing(lenient, seq, lo, hi):
    scene = core.Scene(60, 40)
    scene.add_band_xform(seq, lo, hi, 1, 0, 1, 0, BLUE)
    assert (render(scene) == 255).all()


def test_arrays_of_every_kind():
    reference = line_image(core, [5.0, 30.0, 55.0], [5.0, 35.0, 5.0])
    for xs in (np.array([5.0, 30.0, 55.0]), [5, 30, 55], np.array([5, 30, 55], dtype=np.float32),
               np.array([5.0, 0, 30.0, 0, 55.0])[::2], np.array([5.0, 30.0, 55.0], dtype=">f8")):
        assert (line_image(core, xs, [5.0, 35.0, 5.0]) == reference).all()


@pytest.mark.parametrize("call, error, message", [
    (lambda s: s.add_line_xform("ab", [1], 1, 0, 1, 0, BLACK), TypeError,
     "argument 'xs': Can't extract `str` to `Vec`"),
    (lambda s: s.add_line_xform([1], [1], 1, 0, 1, 0, [0, 0, 0, 255]), TypeError,
     "argument 'stroke_color': 'list' object is not an instance of 'tuple'"),
    (lambda s: s.add_line_xform([1], [1], 1, "0", 1, 0, BLACK), TypeError,
     "argument 'bx': must be real number, not str"),
    (lambda s: s.add_line_xform([1], [1], 1, 0, 1, 0, BLACK, simplify=1), TypeError,
     "argument 'simplify': 'int' object is not an instance of 'bool'"),
    (lambda s: s.add_line_xform([1], [1], 1, 0, 1, 0, BLACK, y_scale=None), TypeError,
     "argument 'y_scale': 'None' is not an instance of 'str'"),
    (lambda s: s.add_band_xform([1], [1], [1], 1, 0, 1, 0, (1, 2, 3)), ValueError,
     "expected tuple of length 4, but got tuple of length 3"),
    (lambda s: s.add_band_xform([1], None, [1], 1, 0, 1, 0, BLUE), TypeError,
     "argument 'lo': 'None' is not an instance of 'Sequence'"),
    (lambda s: s.add_line_xform([1], [1], 1, 0, 1), TypeError,
     "Scene.add_line_xform() missing 2 required positional arguments: 'by' and 'stroke_color'"),
])
def test_argument_errors_leave_the_scene_unchanged(call, error, message):
    assert_refused(core, call, error, message)
