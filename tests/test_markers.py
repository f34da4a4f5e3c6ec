"""Scatter markers: shapes, fills and edges, per-point colours, and the stamping of long series,
seen through the raster renderer."""
import math
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import _kestrine_core as core
from pictures import assert_refused, decode_png

RED = (255, 0, 0, 255)
BLUE = (0, 0, 255, 255)
BLACK = (0, 0, 0, 255)
YELLOW = (255, 255, 0, 255)
NAN = math.nan
STAMP_THRESHOLD = 63


def render(scene, dpi=72.0, transparent=False):
    return decode_png(scene.to_png(dpi=dpi, transparent=transparent)).astype(int)


def add_series(scene, xs, ys, chunk=None, colors=None, marker="o", diameter=6.0, fill=BLACK,
               **options):
    """Adds the markers as one series, or as series of at most `chunk` markers each."""
    chunk = chunk or max(len(xs), 1)
    for start in range(0, max(len(xs), 1), chunk):
        part = slice(start, start + chunk)
        if colors is None:
            scene.add_markers_xform(xs[part], ys[part], 1, 0, 1, 0, marker, diameter, fill,
                                    **options)
        else:
            scene.add_markers_xform_colored(xs[part], ys[part], 1, 0, 1, 0, marker, diameter,
                                            colors[part], **options)


def markers_image(core, xs, ys, size=(120, 120), dpi=72.0, transparent=False, **series):
    scene = core.Scene(*size)
    add_series(scene, list(xs), list(ys), **series)
    return render(scene, dpi, transparent)


def grid(count, spacing=16.0, columns=10, offsets=None):
    """Marker centres on a grid, each moved by its (dx, dy) from `offsets`."""
    xs, ys = [], []
    for k in range(count):
        dx, dy = offsets[k] if offsets is not None else (0.0, 0.0)
        xs.append(spacing * (k % columns + 0.5) + dx)
        ys.append(spacing * (k // columns + 0.5) + dy)
    return xs, ys


def eighths(count, seed=3):
    """Offsets on the 1/8-pixel grid, where stamps sit exactly where paths are drawn."""
    rng = np.random.default_rng(seed)
    return rng.integers(0, 8, size=(count, 2)) / 8.0


# Shapes, fills and edges (series short enough to be drawn as paths) ----------------------------

@pytest.mark.parametrize("code, corners", [
    ("s", [(-10, -10), (10, -10), (10, 10), (-10, 10)]),
    ("^", [(0, -10), (9.5, 8), (-9.5, 8)]),
    ("v", [(0, 10), (-9.5, -8), (9.5, -8)]),
    ("D", [(0, -10), (8, 0), (0, 10), (-8, 0)]),
])
def test_polygon_shapes(code, corners):
    marker = markers_image(core, [20], [20], size=(40, 40), marker=code, diameter=20.0, fill=RED)
    scene = core.Scene(40, 40)
    scene.add_path([(20 + x, 20 + y) for x, y in corners], fill_color=RED, close=True)
    assert np.abs(marker - render(scene)).max() <= 1


def test_every_other_code_is_the_same_circle(lenient):
    circle = markers_image(core, [20], [20], size=(40, 40), marker="o", diameter=30.0)
    for code in [".", "circle", "", "<", "8", "*", "oo", "\u00e9"]:
        assert (markers_image(core, [20], [20], size=(40, 40), marker=code, diameter=30.0) ==
                circle).all()
    area = ((255 - circle[:, :, 0]) / 255).sum()
    assert area == pytest.approx(math.pi * 15 ** 2, rel=0.01)


def ink_across(pixels, column):
    """The length in pixels of the ink crossing `column` (non-red ink on white)."""
    return ((255 - pixels[:, column, 1]) / 255).sum()


# A column right of the centre crosses the bar of "+" once, and the diagonals of "x" twice, each
# over sqrt(2) times the stroke width.
@pytest.mark.parametrize("code, crossings", [("+", 1.0), ("x", 2 * math.sqrt(2))])
@pytest.mark.parametrize("edge_width, drawn", [(0.5, 1.0), (2.5, 2.5), (NAN, 1.0), (-3.0, 1.0)])
def test_open_markers_are_stroked_at_least_one_point_wide(code, crossings, edge_width,
                                                          drawn):
    # at 4 pixels per point
    pixels = markers_image(core, [20], [20], size=(40, 40), dpi=288, marker=code,
                           diameter=20.0, fill=RED, edge_width=edge_width)
    assert (pixels[:, :, 0] == 255).all()  # red ink only: no fill, stroked with the fill colour
    width = ink_across(pixels, 4 * 25) / 4 / crossings
    assert width == pytest.approx(drawn, rel=0.03)


def test_open_markers_take_the_edge_colour():
    pixels = markers_image(core, [20], [20], size=(40, 40), marker="+", diameter=20.0,
                           fill=RED, edge_color=BLUE, edge_width=3.0)
    assert (pixels[:, :, 0] == pixels[:, :, 1]).all()  # blue on white: no red anywhere
    assert tuple(pixels[20, 25]) == BLUE


@pytest.mark.parametrize("edge_color, edge_width, edge_area", [
    (None, 3.0, 0.0), (BLACK, 0.25, 0.25 * 2 * math.pi * 12), (BLACK, 2.0, 2.0 * 2 * math.pi * 12),
])
def test_filled_markers_are_edged_only_with_an_edge_colour(edge_color, edge_width,
                                                           edge_area):
    pixels = markers_image(core, [20], [20], size=(40, 40), diameter=24.0, fill=YELLOW,
                           edge_color=edge_color, edge_width=edge_width)
    # yellow over white keeps red at 255; black ink removes it. Each pixel the edge touches
    # holds its coverage to within one level of rounding.
    ink = (255 - pixels[:, :, 0]) / 255
    touched = (ink > 0).sum()
    assert ink.sum() == pytest.approx(edge_area, rel=0.01, abs=0.01 + touched / 255)


def test_negative_diameter_draws_the_same_shape():
    for code in ("s", "o", "D"):
        positive = markers_image(core, [60], [60], marker=code, diameter=20.0)
        assert (positive[60, 60] == BLACK).all()
        assert (markers_image(core, [60], [60], marker=code, diameter=-20.0) == positive).all()


# Positions and per-point colours -----------------------------------------------------------------

@pytest.mark.parametrize("count", [30, 100])  # drawn as paths, and stamped
def test_colours_stay_with_their_points(count):
    rng = np.random.default_rng(count)
    colors = [tuple(int(c) for c in rng.integers(0, 256, 3)) + (255,) for _ in range(count)]
    xs, ys = grid(count, spacing=12.0)
    dropped = set(range(1, count, 7))
    data_xs = [NAN if k in dropped else x for k, x in enumerate(xs)]
    data_ys = [math.inf if k % 9 == 5 else y for k, y in enumerate(ys)]
    dropped |= {k for k in range(count) if k % 9 == 5}
    pixels = markers_image(core, data_xs, data_ys, colors=colors, diameter=8.0)
    for k in range(count):
        centre = tuple(pixels[int(ys[k]), int(xs[k])])
        assert centre == ((255, 255, 255, 255) if k in dropped else colors[k])


def test_lengths_and_log_scales_drop_points(lenient):
    scene = core.Scene(120, 120)
    # three colours for four points; y = 20 * log10(v) + 20 drops v <= 0
    scene.add_markers_xform_colored([20, 40, 60, 80], [10, 0, -1, 100], 1, 0, 20, 20, "s", 8.0,
                                    [RED, BLUE, YELLOW], y_scale="log")
    reference = core.Scene(120, 120)
    reference.add_markers_xform([20], [40], 1, 0, 1, 0, "s", 8.0, RED)
    assert (render(scene) == render(reference)).all()


def test_empty_series_draw_nothing(lenient):
    scene = core.Scene(40, 40)
    scene.add_markers_xform([], [], 1, 0, 1, 0, "o", 6.0, RED)
    scene.add_markers_xform_colored([1.0, 2.0], [1.0, 2.0], 1, 0, 1, 0, "o", 6.0, [])
    scene.add_markers_xform([NAN] * 100, list(range(100)), 1, 0, 1, 0, "o", 6.0, RED)
    assert (render(scene) == 255).all()


# Stamping ----------------------------------------------------------------------------------------

def centroids(alpha, xs, ys, radius=7):
    found = []
    for x, y in zip(xs, ys):
        x0, y0 = int(x) - radius, int(y) - radius
        window = alpha[y0:y0 + 2 * radius + 1, x0:x0 + 2 * radius + 1].astype(float)
        rows, cols = np.mgrid[y0:y0 + window.shape[0], x0:x0 + window.shape[1]]
        found.append(((window * (cols + 0.5)).sum() / window.sum(),
                      (window * (rows + 0.5)).sum() / window.sum()))
    return np.array(found)


@pytest.mark.parametrize("code, diameter", [("o", 6.0), ("^", 9.0), ("s", 3.5)])
def test_stamped_markers_land_within_a_sixteenth_of_a_pixel(code, diameter):
    count = 120
    offsets = np.random.default_rng(7).uniform(0, 1, size=(count, 2))
    xs, ys = grid(count, offsets=offsets)
    options = dict(size=(160, 200), transparent=True, marker=code, diameter=diameter)
    stamped = markers_image(core, xs, ys, **options)
    drawn = markers_image(core, xs, ys, chunk=STAMP_THRESHOLD, **options)
    error = np.abs(centroids(stamped[:, :, 3], xs, ys) - centroids(drawn[:, :, 3], xs, ys))
    assert error.max() <= 1 / 16 + 0.01
    assert error.max() > 0.01  # the stamps did snap: these positions are off the 1/8 grid


def test_series_longer_than_63_are_stamped():
    offsets = np.random.default_rng(1).uniform(0, 1, size=(64, 2))
    for count in (63, 64):
        xs, ys = grid(count, offsets=offsets)
        series = markers_image(core, xs, ys, size=(160, 120))
        one_by_one = markers_image(core, xs, ys, size=(160, 120), chunk=1)
        if count == 63:
            assert (series == one_by_one).all()
        else:
            assert (series != one_by_one).any()
            assert np.abs(series - one_by_one).max() <= 40


def test_markers_too_large_for_a_tile_are_drawn_as_paths():
    # 100 pixels across (at 2 pixels per point): above the 96-pixel tile limit
    offsets = np.random.default_rng(2).uniform(0, 1, size=(64, 2))
    xs, ys = grid(64, spacing=30.0, columns=8, offsets=offsets)
    options = dict(size=(240, 240), dpi=144, diameter=50.0, fill=(0, 0, 255, 60))
    assert (markers_image(core, xs, ys, **options) ==
            markers_image(core, xs, ys, chunk=1, **options)).all()


def test_a_fraction_that_rounds_up_uses_phase_zero_of_the_next_pixel():
    xs = [10.0 + 20 * k if k % 2 == 0 else 10.96 + 20 * k for k in range(64)]
    pixels = markers_image(core, xs, [20.0] * 64, size=(1300, 40), transparent=True)
    at_ten = pixels[10:31, 3:18]
    assert at_ten[:, :, 3].sum() > 0
    for k in range(1, 64, 2):
        assert (pixels[10:31, 20 * k + 4:20 * k + 19] == at_ten).all()


def assert_close(a, b, levels=6):
    """Same but for rounding: a tile composites a marker's fill and edge before the page does,
    and the rasterizer trims strokes at the page edge."""
    assert np.abs(a - b).max() <= levels


def test_stamped_series_composite_like_paths():
    # on the 1/8 grid stamps sit exactly where paths go, so only blending rounding differs:
    # translucent overlapping fills, edges, open markers and markers leaving the page
    count = 150
    xs, ys = grid(count, spacing=9.0, columns=15, offsets=eighths(count))
    xs = [x - 4.0 for x in xs]  # the first column hangs over the left edge
    for series in [dict(fill=(200, 30, 60, 128), diameter=12.0),
                   dict(fill=YELLOW, edge_color=(0, 0, 0, 160), edge_width=1.5, diameter=11.0,
                        marker="D"),
                   dict(fill=RED, marker="x", diameter=7.0, edge_width=0.5)]:
        options = dict(size=(130, 85), **series)
        assert_close(markers_image(core, xs, ys, **options),
                     markers_image(core, xs, ys, chunk=STAMP_THRESHOLD, **options))


def test_each_coloured_marker_paints_fill_then_edge_before_the_next():
    # overlapping markers: each one's fill covers the edge of the one before
    count = 100
    xs = [10.0 + 6 * k for k in range(count)]
    ys = [20.0] * count
    colors = [RED if k % 2 == 0 else BLUE for k in range(count)]
    options = dict(size=(620, 40), diameter=10.0, colors=colors, edge_color=BLACK,
                   edge_width=1.0)
    stamped = markers_image(core, xs, ys, **options)
    assert_close(stamped, markers_image(core, xs, ys, chunk=50, **options))
    # marker 1 (centre x = 16) covers the edge of marker 0 at x = 15; its own edge is at x = 21
    assert tuple(stamped[20, 15]) == BLUE
    assert stamped[20, 21, 2] < 100


def test_stamps_respect_clips_and_group_opacity():
    count = 200
    xs, ys = grid(count, spacing=8.0, columns=20, offsets=eighths(count))

    def clipped(chunk):
        scene = core.Scene(170, 90)
        scene.begin_group(1, 0, 0, 1, 0, 0, clip=(40, 10, 80, 70), opacity=0.6)
        add_series(scene, xs, ys, chunk=chunk, fill=(20, 120, 200, 255), diameter=7.0,
                   edge_color=BLACK, edge_width=0.75)
        scene.end_group()
        return render(scene)

    stamped = clipped(None)
    assert_close(stamped, clipped(STAMP_THRESHOLD))
    assert (stamped[:, :40] == 255).all() and (stamped[:10] == 255).all()  # outside the clip
    assert stamped[10:80, 40:120, 0].min() < 200


def test_banded_render_matches_paths_across_band_edges():
    # 3100 markers of 12 x 12 pixels on a 1000 x 800 page: enough work to paint it in parallel
    # bands of 32 rows, with the cache of stamps built before the bands start
    columns, rows = 62, 50
    count = columns * rows
    xs, ys = grid(count, spacing=16.0, columns=columns, offsets=eighths(count, seed=9))
    options = dict(size=(1000, 800), diameter=12.0, fill=(90, 60, 160, 200), edge_color=BLACK,
                   edge_width=1.0)
    stamped = markers_image(core, xs, ys, **options)
    assert_close(stamped, markers_image(core, xs, ys, chunk=STAMP_THRESHOLD, **options))
    # markers at one phase, every other row centred on a band edge: all look the same
    xs = [16.0 * (k % columns) + 8.25 for k in range(count)]
    ys = [32.0 * (k // (2 * columns)) + (0.375 if k // columns % 2 == 0 else 16.375)
          for k in range(count)]
    pixels = markers_image(core, xs, ys, colors=[RED] * count, **options)
    def block(k):
        x, y = int(xs[k]), int(ys[k])
        return pixels[y - 7:y + 9, x - 7:x + 9]
    reference = block(columns + 1)  # off the edges of page and bands
    for k in range(2 * columns + 1, count, 5):
        if k % columns not in (0, columns - 1):
            assert (block(k) == reference).all(), k


def series_page(xs, ys, colors, chunk, transform, marker, diameter, edge_width, **group):
    """The markers in series of `chunk` inside one group on a 1000 x 800 page, rendered."""
    scene = core.Scene(1000, 800)
    scene.begin_group(*transform, **group)
    for start in range(0, len(xs), chunk):
        part = slice(start, start + chunk)
        scene.add_markers_xform_colored(xs[part], ys[part], 1, 0, 1, 0, marker, diameter,
                                        colors[part], edge_color=BLACK, edge_width=edge_width)
    scene.end_group()
    return render(scene)


def test_banded_series_in_moved_groups_draw_their_markers_where_they_are():
    # A banded page visits each series' markers by the rows they start in, found under the page
    # transform; inside a group moved by a fraction of a pixel (here also with an opacity layer
    # and a clip) each band must still find every marker that reaches it. The same markers in
    # short series, drawn as paths, are the reference.
    rng = np.random.default_rng(4)
    count = 20000
    # On the stamps' eighth-pixel phases, so that stamps and paths put each marker in one place.
    xs, ys = (np.round(rng.uniform(0, limit, count) * 8) / 8 for limit in (900, 700))
    colors = rng.integers(0, 256, (count, 4), dtype=np.uint8)
    colors[:, 3] = 255

    def page(chunk, **group):
        return series_page(xs, ys, colors, chunk, (1, 0, 0, 1, 37.25, 61.5), "o", 9.0, 0.5,
                           **group)

    # The clip falls on whole pixels: along a partly covered edge stamps and paths differ more.
    for group in ({}, {"opacity": 0.6}, {"clip": (20.75, 30.5, 800, 600), "opacity": 0.6}):
        assert_close(page(count, **group), page(STAMP_THRESHOLD, **group))


def test_banded_series_of_markers_too_large_to_stamp_draw_every_marker_that_reaches_a_band():
    # Markers larger than a stamp tile are drawn as paths; on a banded page each band visits
    # only those that start near it, and each must still find every marker that reaches it,
    # under rotation too. Short series, which every band walks whole, are the reference.
    rng = np.random.default_rng(5)
    count = 400
    xs, ys = rng.uniform(-60, 960, count), rng.uniform(-60, 760, count)
    colors = rng.integers(0, 256, (count, 4), dtype=np.uint8)

    def page(chunk, transform, **group):
        return series_page(xs, ys, colors, chunk, transform, "^", 130.0, 3.0, **group)

    turned = (math.cos(0.3), math.sin(0.3), -math.sin(0.3), math.cos(0.3), 180.25, -90.5)
    for transform, group in (((1, 0, 0, 1, 37.25, 61.5), {}),
                             ((1, 0, 0, 1, 37.25, 61.5), {"clip": (20.5, 30.5, 800, 600),
                                                          "opacity": 0.6}),
                             (turned, {})):
        assert (page(count, transform, **group) == page(STAMP_THRESHOLD, transform, **group)).all()


# Diameters that cannot be drawn ----------------------------------------------------------------

@pytest.mark.parametrize("diameter", [NAN, math.inf, -math.inf, 1e300, 0.0])
@pytest.mark.parametrize("count", [1, 100])
def test_undrawable_diameters_draw_nothing(diameter, count):
    xs, ys = grid(count, spacing=4.0, columns=25)
    for code in ("o", "s"):
        assert (markers_image(core, xs, ys, marker=code, diameter=diameter, fill=RED) ==
                255).all()


@pytest.mark.parametrize("diameter", [1e12, -1e12, 3e30])
@pytest.mark.parametrize("count", [1, 100])
def test_enormous_markers_cover_the_page(diameter, count):
    xs, ys = grid(count, spacing=4.0, columns=25)
    for code in ("o", "s", "D"):
        pixels = markers_image(core, xs, ys, size=(40, 40), marker=code, diameter=diameter,
                               fill=RED)
        assert (pixels == RED).all()


@pytest.mark.skipif(os.environ.get("KESTRINE_SANITIZED") == "1",
                    reason="address-space limits do not apply under ASan")
def test_enormous_markers_render_in_little_memory():
    code = f"""
        import resource, sys
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        import _kestrine_core as core
        from pictures import assert_refused, decode_png
        with open("/proc/self/status") as status:
            vm = next(int(line.split()[1]) for line in status if line.startswith("VmSize"))
        limit = (vm + 150_000) * 1024  # 150 MB more
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        scene = core.Scene(50, 50)
        scene.add_markers_xform([25.0] * 100, [25.0] * 100, 1, 0, 1, 0, "o", 1e12,
                                (255, 0, 0, 255), edge_color=(0, 0, 255, 255))
        print(tuple(int(v) for v in decode_png(scene.to_png(dpi=72))[25, 25]))
    """
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                            text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "(255, 0, 0, 255)"


# Arguments -------------------------------------------------------------------------------------

@pytest.mark.parametrize("call, error, message", [
    (lambda s: s.add_markers_xform_colored([1], [1], 1, 0, 1, 0, "o", 6, [[1, 2, 3, 4]]),
     TypeError, "argument 'colors': 'list' object is not an instance of 'tuple'"),
    (lambda s: s.add_markers_xform_colored([1], [1], 1, 0, 1, 0, "o", 6, [(1, 2, 3, 256)]),
     OverflowError, "out of range integral type conversion attempted"),
    (lambda s: s.add_markers_xform_colored([1], [1], 1, 0, 1, 0, "o", 6, "abc"),
     TypeError, "argument 'colors': Can't extract `str` to `Vec`"),
    (lambda s: s.add_markers_xform([1], [1], 1, 0, 1, 0, b"o", 6, RED),
     TypeError, "argument 'marker': 'bytes' object is not an instance of 'str'"),
    (lambda s: s.add_markers_xform([1], [1], 1, 0, 1, 0, "o", None, RED),
     TypeError, "argument 'diameter': must be real number, not NoneType"),
    (lambda s: s.add_markers_xform([1], [1], 1, 0, 1, 0, "o", 6, RED, edge_color=(1, 2)),
     ValueError, "expected tuple of length 4, but got tuple of length 2"),
    (lambda s: s.add_markers_xform([1], [1], 1, 0, 1, 0, "o", 6), TypeError,
     "Scene.add_markers_xform() missing 1 required positional argument: 'fill_color'"),
    (lambda s: s.add_markers_xform_colored([1], [1], 1, 0, 1, 0, "o", 6, [], fill_color=RED),
     TypeError, "Scene.add_markers_xform_colored() got an unexpected keyword argument "
     "'fill_color'"),
])
def test_argument_errors_leave_the_scene_unchanged(call, error, message):
    assert_refused(core, call, error, message)
