"""Scene construction seen through the raster renderer."""
import math

import numpy as np
import pytest

import _kestrine_core as core
from pictures import decode_png

RED = (255, 0, 0, 255)
WHITE = (255, 255, 255, 255)
GREEN = (0, 128, 0, 255)
BLUE = (0, 0, 255, 255)


def square(x, y, size):
    return [(x, y), (x + size, y), (x + size, y + size), (x, y + size)]


def render(scene, dpi=72.0, transparent=False):
    return decode_png(scene.to_png(dpi=dpi, transparent=transparent))


def blank(core, w=40, h=40):
    return render(core.Scene(w, h))


@pytest.mark.parametrize(
    "width, height, dpi, size",
    [
        (0, 0, 72, (1, 1)),
        (100, 100, 108, (150, 150)),  # scale 1.5
        (3, 10, 180, (8, 25)),  # 7.5 rounds away from zero
        (10, 5, 0, (10, 5)),
        (10, 5, -3, (10, 5)),
        (10, 5, math.nan, (10, 5)),
        (10, 5, math.inf, (10, 5)),
        (math.nan, -4, 72, (1, 1)),
    ],
)
def test_pixel_size(lenient, width, height, dpi, size):
    pixels = render(core.Scene(width, height), dpi=dpi)
    assert (pixels.shape[1], pixels.shape[0]) == size


def test_empty_pages():
    assert (render(core.Scene(0, 0)) == 255).all()
    assert (render(core.Scene(0, 0), transparent=True) == 0).all()


def test_oversized_raster_fails_before_allocating():
    with pytest.raises(ValueError) as error:
        core.Scene(40000, 40000).to_png(dpi=72)
    assert str(error.value) == (
        "raster would be 40000 x 40000 px (6.4 GB, limit 4 GB); reduce the figure size or the dpi"
    )
    # exactly at the limit is allowed in principle, one row more is not
    with pytest.raises(ValueError, match=r"raster would be 1000000000 x 2 px \(8\.0 GB"):
        core.Scene(1e9, 2).to_png(dpi=72)


def test_unaddressable_width():
    with pytest.raises(ValueError) as error:
        core.Scene(536870912, 1).to_png(dpi=72)
    assert str(error.value) == "cannot allocate a 536870912 x 1 px raster"


def test_page_wider_than_one_rasterizer_tile():
    scene = core.Scene(70000, 4)
    scene.add_path(square(0, 0, 4) + [(69996, 4), (69996, 0)], fill_color=RED, close=True)
    scene.add_path([(0, 0), (70000, 0), (70000, 4), (0, 4)], fill_color=BLUE, close=True)
    scene.add_path([(34000, 0), (34000, 4), (33000, 4), (33000, 0)], fill_color=RED, close=True)
    pixels = render(scene)
    assert pixels.shape == (4, 70000, 4)
    assert tuple(pixels[2, 33500]) == RED
    assert tuple(pixels[2, 40000]) == BLUE
    assert tuple(pixels[2, 69999]) == BLUE


def test_fill_and_stroke():
    scene = core.Scene(40, 40)
    scene.add_path(square(10, 10, 20), stroke_color=BLUE, stroke_width=4, fill_color=RED, close=True)
    pixels = render(scene)
    assert tuple(pixels[20, 20]) == RED
    assert tuple(pixels[10, 20]) == BLUE  # the stroke paints over the fill
    assert tuple(pixels[2, 2]) == (255, 255, 255, 255)


@pytest.mark.parametrize("width", [math.nan, math.inf, -math.inf, 1e300, -2.0, 0.0])
def test_fill_draws_when_the_stroke_width_cannot(width):
    scene = core.Scene(40, 40)
    scene.add_path(square(10, 10, 20), stroke_color=BLUE, stroke_width=width, fill_color=RED,
                   close=True)
    fill_only = core.Scene(40, 40)
    fill_only.add_path(square(10, 10, 20), fill_color=RED, close=True)
    assert (render(scene) == render(fill_only)).all()


def test_non_finite_coordinates_skip_only_that_path():
    scene = core.Scene(40, 40)
    scene.add_path([(0, 0), (40, 0), (40, math.nan), (0, 40)], fill_color=RED, close=True)
    scene.add_path([(0, 0), (1e300, 0), (0, 1e300)], fill_color=RED, close=True)
    scene.add_path(square(10, 10, 10), fill_color=BLUE, close=True)
    pixels = render(scene)
    assert tuple(pixels[15, 15]) == BLUE
    assert tuple(pixels[30, 30]) == (255, 255, 255, 255)


@pytest.mark.parametrize(
    "kwargs",
    [
        dict(points=[], close=True, fill_color=RED, stroke_color=BLUE),
        dict(points=square(5, 5, 20), stroke_width=3.0, close=True),  # no stroke colour
        dict(points=[(5, 5)], stroke_color=BLUE, stroke_width=5),
    ],
)
def test_paths_that_draw_nothing(kwargs):
    scene = core.Scene(40, 40)
    scene.add_path(**kwargs)
    assert (render(scene) == blank(core)).all()


def stroked_line(core, **style):
    scene = core.Scene(60, 20)
    scene.add_path([(10, 10), (50, 10)], stroke_color=BLUE, stroke_width=6, **style)
    return render(scene, dpi=144)


@pytest.mark.parametrize(
    "given, same_as",
    [
        (dict(cap="Round"), dict(cap="butt")),
        (dict(cap="bogus"), dict(cap="butt")),
        (dict(dash=[5.0]), dict()),
        (dict(dash=[]), dict()),
        (dict(dash=[4.0, 2.0, 1.0]), dict()),
        (dict(dash=[4.0, -2.0]), dict()),
        (dict(dash=[0.0, 0.0]), dict()),
        (dict(dash=[4.0, math.inf]), dict()),
    ],
)
def test_stroke_fallbacks(lenient, given, same_as):
    assert (stroked_line(core, **given) == stroked_line(core, **same_as)).all()


def test_caps_and_dashes_change_the_stroke():
    solid = stroked_line(core)
    assert not (stroked_line(core, cap="round") == solid).all()
    assert not (stroked_line(core, cap="square") == solid).all()
    dashed = stroked_line(core, dash=[4.0, 2.0])
    row = dashed[20, 20:100, 2]  # blue channel along the line centre at 2 px per point
    # 4 points on, 2 off: 8 pixels of blue, then 4 of white
    assert (row[:8] == 255).all() and (dashed[20, 20:28, 0] == 0).all()
    assert (dashed[20, 29:31, 0] == 255).all()


def zigzag(core, join):
    scene = core.Scene(40, 40)
    scene.add_path([(5, 35), (20, 5), (35, 35)], stroke_color=BLUE, stroke_width=6, join=join)
    return render(scene, dpi=144)


def test_join_names(lenient):
    assert (zigzag(core, "") == zigzag(core, "round")).all()
    assert not (zigzag(core, "miter") == zigzag(core, "round")).all()
    assert not (zigzag(core, "bevel") == zigzag(core, "round")).all()


def overlapping_squares(core, fill_rule):
    scene = core.Scene(40, 40)
    points = square(5, 5, 20) + square(15, 15, 20)
    path = points[:4] + [points[0]] + points[4:] + [points[4]]
    scene.add_path(path, fill_color=RED, fill_rule=fill_rule)
    return render(scene)


def test_fill_rules(lenient):
    nonzero = overlapping_squares(core, "nonzero")
    assert tuple(nonzero[20, 20]) == RED
    assert tuple(overlapping_squares(core, "evenodd")[20, 20]) == (255, 255, 255, 255)
    assert (overlapping_squares(core, "even-odd") == nonzero).all()


def test_group_opacity_composites_once():
    scene = core.Scene(40, 40)
    scene.begin_group(1, 0, 0, 1, 0, 0, opacity=0.5)
    scene.add_path(square(5, 5, 20), fill_color=RED, close=True)
    scene.add_path(square(15, 15, 20), fill_color=RED, close=True)
    scene.end_group()
    pixels = render(scene)
    assert tuple(pixels[10, 10]) == tuple(pixels[20, 20]) == tuple(pixels[30, 30])
    assert abs(int(pixels[20, 20, 1]) - 128) <= 1


@pytest.mark.parametrize("opacity, visible", [(1.5, True), (math.nan, True), (1.0, True), (-1.0, False), (0.0, False)])
def test_opacity_extremes(opacity, visible):
    scene = core.Scene(20, 20)
    scene.begin_group(1, 0, 0, 1, 0, 0, opacity=opacity)
    scene.add_path(square(0, 0, 20), fill_color=RED, close=True)
    scene.end_group()
    expected = RED if visible else (255, 255, 255, 255)
    assert tuple(render(scene)[10, 10]) == expected


def test_nested_rect_clips_intersect():
    scene = core.Scene(40, 40)
    scene.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 20, 40))
    scene.begin_group(1, 0, 0, 1, 0, 0, clip=(10, 10, 30, 20))
    scene.add_path(square(0, 0, 40), fill_color=RED, close=True)
    scene.end_group()
    scene.end_group()
    pixels = render(scene)
    red = (pixels[:, :, 1] == 0)
    assert red[10:30, 10:20].all()
    assert red.sum() == 20 * 10


def assert_red_disc(pixels, radius):
    """Red exactly on a disc of `radius` pixels around the centre of a 100 x 100 page."""
    ys, xs = np.mgrid[0:100, 0:100] + 0.5
    distance = np.hypot(xs - 50, ys - 50)
    red = pixels[:, :, 1] == 0
    assert red[distance < radius - 1].all()
    assert not red[distance > radius + 1].any()


def test_circle_clip_wins_over_rect_clip():
    scene = core.Scene(100, 100)
    scene.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 10, 10), clip_circle=(50, 50, 30))
    scene.add_path(square(0, 0, 100), fill_color=RED, close=True)
    scene.end_group()
    assert_red_disc(render(scene), 30)


def inside(clip, xs, ys, margin):
    """Where pixel centres lie more than `margin` inside a clip (a negative margin: outside)."""
    if len(clip) == 3:
        cx, cy, r = clip
        return np.hypot(xs - cx, ys - cy) < r - margin
    x, y, w, h = clip
    return (xs > x + margin) & (xs < x + w - margin) & (ys > y + margin) & (ys < y + h - margin)


def clip_args(clip):
    return {"clip_circle" if len(clip) == 3 else "clip": clip}


@pytest.mark.parametrize("outer, inner", [
    ((40, 50, 30), (65, 50, 30)),  # a lens of two circles
    ((10, 10, 60, 80), (50, 50, 35)),  # a circle cut by a rectangle around it
    ((50, 50, 40), (20, 35, 70, 30)),  # a rectangle inside a circle
])
@pytest.mark.parametrize("opacity", [1.0, 0.6])
def test_nested_clips_intersect(outer, inner, opacity):
    scene = core.Scene(100, 100)
    scene.begin_group(1, 0, 0, 1, 0, 0, **clip_args(outer))
    scene.begin_group(1, 0, 0, 1, 0, 0, opacity=opacity, **clip_args(inner))
    scene.add_path(square(0, 0, 100), fill_color=RED, close=True)
    scene.end_group()
    scene.end_group()
    pixels = render(scene).astype(int)
    ys, xs = np.mgrid[0:100, 0:100] + 0.5
    both = inside(outer, xs, ys, 1) & inside(inner, xs, ys, 1)
    either_out = ~inside(outer, xs, ys, -1) | ~inside(inner, xs, ys, -1)
    green = round(255 * (1 - opacity))
    assert (np.abs(pixels[both][:, 1] - green) <= 1).all()
    assert (pixels[either_out] == 255).all()


def test_clipped_group_hides_what_it_paints_over_along_the_edge():
    # Red under blue in a circle: along the circle's anti-aliased edge the page shows blue over
    # white only, never the red the blue covers (red would raise R above G there).
    scene = core.Scene(100, 100)
    scene.begin_group(1, 0, 0, 1, 0, 0, clip_circle=(50, 50, 33.3))
    scene.add_path(square(0, 0, 100), fill_color=RED, close=True)
    scene.add_path(square(0, 0, 100), fill_color=BLUE, close=True)
    scene.end_group()
    pixels = render(scene, dpi=100).astype(int)
    edge = (pixels[:, :, 0] < 250) & (pixels[:, :, 0] > 5)
    assert edge.sum() > 100
    assert (np.abs(pixels[:, :, 0] - pixels[:, :, 1]) <= 1).all()


@pytest.mark.parametrize("radius", [100, 300, 20000])
def test_circle_clip_stays_round(radius):
    # the arc count changes with the radius; the outline stays within the tolerance
    scale = 40 / radius
    scene = core.Scene(100, 100)
    scene.begin_group(scale, 0, 0, scale, 50, 50, clip_circle=(0, 0, radius))
    scene.add_path(square(-2 * radius, -2 * radius, 4 * radius), fill_color=RED, close=True)
    scene.end_group()
    assert_red_disc(render(scene), 40)


def test_group_transforms_compose():
    scene = core.Scene(60, 60)
    for _ in range(3):
        scene.begin_group(1, 0, 0, 1, 10, 5)
    scene.begin_group(2, 0, 0, 2, 0, 0)
    scene.add_path(square(0, 0, 5), fill_color=RED, close=True)
    for _ in range(4):
        scene.end_group()
    pixels = render(scene)
    red = pixels[:, :, 1] == 0
    ys, xs = np.nonzero(red)
    assert (xs.min(), xs.max(), ys.min(), ys.max()) == (30, 39, 15, 24)


def test_singular_group_transform_draws_nothing():
    scene = core.Scene(40, 40)
    scene.begin_group(0, 0, 0, 0, 10, 10)
    scene.add_path(square(0, 0, 20), fill_color=RED, stroke_color=BLUE, close=True)
    scene.end_group()
    scene.begin_group(math.nan, 0, 0, 1, 0, 0)
    scene.add_path(square(0, 0, 20), fill_color=RED, close=True)
    scene.end_group()
    scene.add_path(square(30, 30, 5), fill_color=BLUE, close=True)
    pixels = render(scene)
    assert tuple(pixels[32, 32]) == BLUE
    assert (pixels[:30, :30] == 255).all()


def test_unbalanced_groups(lenient):
    reference = core.Scene(40, 40)
    reference.add_path(square(5, 5, 10), fill_color=RED, close=True)
    scene = core.Scene(40, 40)
    scene.end_group()
    scene.add_path(square(5, 5, 10), fill_color=RED, close=True)
    scene.end_group()
    scene.begin_group(1, 0, 0, 1, 0, 0)
    scene.add_path(square(20, 20, 10), fill_color=BLUE, close=True)  # never ended: not drawn
    assert (render(scene) == render(reference)).all()


def test_busy_page_renders_deterministically():
    # large and busy enough to be painted in parallel bands
    scene = core.Scene(800, 600)
    rng = np.random.default_rng(1)
    for k in range(400):
        x, y = rng.uniform(0, 780, 2)
        scene.begin_group(1, 0, 0, 1, 0, 0, clip=(x - 15, y - 15, 30, 30), opacity=0.7)
        scene.add_path(square(x - 20, y - 20, 40), fill_color=(k % 256, 80, 200, 255),
                       stroke_color=(0, 0, 0, 255), stroke_width=1.5, close=True)
        scene.end_group()
    first = scene.to_png(dpi=100)
    assert scene.to_png(dpi=100) == first
    pixels = decode_png(first)
    assert pixels.shape == (833, 1111, 4)
    assert (pixels[:, :, 3] == 255).all()


@pytest.mark.parametrize("radius", [1e300, math.inf, -math.inf, math.nan])
def test_circle_clips_of_absurd_radius(radius):
    # an astronomically large circle covers the page; a non-finite one is no usable clip
    scene = core.Scene(20, 20)
    scene.begin_group(1, 0, 0, 1, 0, 0, clip_circle=(10, 10, radius))
    scene.add_path(square(0, 0, 20), fill_color=RED, close=True)
    scene.end_group()
    assert (render(scene)[:, :, 1] == 0).all()


def far_and_near(core, far_points, near_points, **style):
    """Renders a path reaching far beyond the rasterizer's range next to its nearby equivalent."""
    images = []
    for points in (far_points, near_points):
        scene = core.Scene(40, 40)
        scene.add_path(points, **style)
        images.append(render(scene, dpi=144).astype(int))
    return images


def test_far_dashed_line_keeps_its_phase():
    # 1e9 = 166666666 * 6 + 4: the dash phase at x = 0 equals that of a line starting at x = -4
    far, near = far_and_near(core, [(-1e9, 20.0), (1e9, 20.0)], [(-4.0, 20.0), (60.0, 20.0)],
                             stroke_color=BLUE, stroke_width=3.0, dash=[4.0, 2.0])
    assert (far[:, :, 0] < 128).sum() > 250  # 80 px long, 6 px wide, two thirds on
    assert np.abs(far - near).max() <= 2


def test_far_fill_and_zoomed_polyline():
    far, near = far_and_near(core, [(-5e8, 10.0), (5e8, 10.0), (5e8, 30.0), (-5e8, 30.0)],
                             [(-5.0, 10.0), (45.0, 10.0), (45.0, 30.0), (-5.0, 30.0)],
                             fill_color=RED, close=True, stroke_color=BLUE, stroke_width=2.0)
    assert np.abs(far - near).max() <= 2
    # a steep zoomed-in line through the page, with its far vertices millions of points away
    far, near = far_and_near(core, [(-3e7, -3e7), (3e7, 3e7), (3e7, -1e8)],
                             [(-20.0, -20.0), (60.0, 60.0)], stroke_color=BLUE, stroke_width=2.0)
    assert np.abs(far - near).max() <= 2


def test_far_clip_rectangles():
    def clipped(clip):
        scene = core.Scene(40, 40)
        scene.begin_group(1, 0, 0, 1, 0, 0, clip=clip)
        scene.add_path(square(0, 0, 40), fill_color=RED, close=True)
        scene.end_group()
        return render(scene)[:, :, 1] == 0

    red = clipped((10, 20, 1e9, 1e9))
    assert red[20:, 10:].all() and not red[:20].any() and not red[:, :10].any()
    assert not clipped((1e8, 1e8, 10, 10)).any()


@pytest.mark.parametrize("radius", [1e6, 1e10, 1e14])
def test_far_circle_clip_cuts_where_its_edge_crosses(radius):
    # the page sees a few pixels of an edge millions of times longer: it must cut at x = 20,
    # as a rectangle would, without the whole circle being flattened
    def clipped(**clip):
        scene = core.Scene(40, 40)
        scene.begin_group(1, 0, 0, 1, 0, 0, **clip)
        scene.add_path(square(0, 0, 40), fill_color=RED, close=True)
        scene.end_group()
        return render(scene).astype(int)

    circle = clipped(clip_circle=(20.0 + radius, 20.0, radius))
    # within the flatness of a twentieth of a pixel
    assert np.abs(circle - clipped(clip=(20.0, -10.0, 100.0, 100.0))).max() <= 16


@pytest.mark.parametrize("cap, covered", [("round", True), ("square", True), ("butt", False)])
def test_stroke_wider_than_the_page(cap, covered):
    # a stroke whose pen reaches past every corner covers the page; a butt-capped one that is
    # almost no longer than a point covers only a strip of its own length
    scene = core.Scene(40, 40)
    scene.add_path([(20.0, 20.0), (20.5, 20.0)], stroke_color=BLUE, stroke_width=1e12, cap=cap)
    blue = (render(scene, dpi=144)[:, :, :3] == BLUE[:3]).all(axis=2)
    assert blue.all() if covered else 0 < blue.sum() < 0.05 * blue.size


def test_markers_with_edges_wider_than_the_page():
    # translucent edges over the fills of far-apart markers: each edge covers the page once
    scene = core.Scene(40, 40)
    scene.add_markers_xform_colored([5.0, 35.0], [5.0, 35.0], 1, 0, 1, 0, "s", 4.0,
                                    [RED, (0, 255, 0, 255)], edge_color=(0, 0, 255, 128),
                                    edge_width=2.0**32)
    pixels = render(scene).astype(int)

    def under_edges(color, edges):  # `edges` layers of blue at alpha 128/255 over `color`
        k = (1 - 128 / 255) ** edges
        return [c * k for c in color[:2]] + [255 - (255 - color[2]) * k]

    # away from the markers, white under both edges; on the first, red under both; on the
    # second, green over the first edge and under the second
    for (row, col), color, edges in [((20, 20), WHITE, 2), ((0, 39), WHITE, 2),
                                     ((5, 5), RED, 2), ((35, 35), (0, 255, 0), 1)]:
        assert np.abs(pixels[row, col, :3] - under_edges(color, edges)).max() <= 2


GROUP_DEPTH = 64


def nest(scene, levels, **group):
    for _ in range(levels):
        scene.begin_group(1, 0, 0, 1, 0, 0, **group)


def test_groups_nest_to_a_fixed_depth_and_a_deeper_one_changes_nothing():
    scene = core.Scene(40, 40)
    nest(scene, GROUP_DEPTH)
    with pytest.raises(ValueError, match="nest at most 64 deep"):
        scene.begin_group(1, 0, 0, 1, 0, 0)
    scene.add_path(square(5, 5, 10), fill_color=RED, close=True)
    for _ in range(GROUP_DEPTH):
        scene.end_group()
    reference = core.Scene(40, 40)
    nest(reference, GROUP_DEPTH)
    reference.add_path(square(5, 5, 10), fill_color=RED, close=True)
    for _ in range(GROUP_DEPTH):
        reference.end_group()
    assert (render(scene) == render(reference)).all()
    assert tuple(render(scene)[10, 10]) == RED


def test_runaway_nesting_is_refused_not_crashed():
    scene = core.Scene(40, 40)
    with pytest.raises(ValueError):
        for _ in range(1_000_000):
            scene.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 40, 40), opacity=0.5)
    del scene


@pytest.mark.parametrize("size", [40, 2000])  # the larger page is banded to bound its layers
def test_deepest_clipped_translucent_nesting_renders(size):
    scene = core.Scene(size, size)
    # Every level clips to the same square and is translucent except the last few.
    for level in range(GROUP_DEPTH):
        scene.begin_group(1, 0, 0, 1, 0, 0, clip=(10, 10, 20, 20),
                          opacity=0.5 if level < 2 else 1.0)
    scene.add_path(square(0, 0, size), fill_color=(0, 0, 0, 255), close=True)
    for _ in range(GROUP_DEPTH):
        scene.end_group()
    pixels = render(scene)
    inside = pixels[20, 20]
    assert tuple(pixels[5, 5]) == (255, 255, 255, 255)
    assert tuple(pixels[size - 5, size - 5]) == (255, 255, 255, 255)
    # Black at a quarter opacity over white.
    assert abs(int(inside[0]) - 191) <= 1 and inside[3] == 255
