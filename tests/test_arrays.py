"""The array forms of the sequence arguments: points as float64 (n, 2) arrays, colours and colormap
tables as uint8 arrays or packed bytes, offsets as integer arrays; map_colors_bytes; add_paths.
Each accepted form must give the same scene as the tuple form, each refused layout a TypeError
that names the argument, and no form may leave a view of the caller's buffer behind."""
import inspect
import io
import re
import threading
import xml.etree.ElementTree as ET

import numpy as np
import pypdf
import pytest

import _kestrine_core as core
from helpers import needs_free_threading
from pictures import decode_png

RED = (255, 0, 0, 255)
BLUE = (0, 0, 255, 255)
BLACK = (0, 0, 0, 255)
NAN = float("nan")

TRIANGLE = [(5.0, 5.0), (55.0, 10.0), (30.0, 35.0), (12.5, 30.25)]


def png_of(core, add, size=(60, 40)):
    scene = core.Scene(*size)
    add(scene)
    return scene.to_png(dpi=72)


def assert_drawn(png):
    """The picture is not a blank page, so that two equal pictures say something."""
    assert (decode_png(png)[..., :3] != 255).any()


def misaligned(values):
    """A writable float64 copy of `values` one byte off the alignment of a double."""
    values = np.asarray(values, dtype=np.float64)
    memory = bytearray(values.nbytes + 1)
    array = np.frombuffer(memory, dtype=np.float64, offset=1).reshape(values.shape)
    array[...] = values
    assert not array.flags.aligned
    return array


def assert_refused_argument(core, call, argument, error=TypeError, *fragments):
    """call(scene) raises `error` naming `argument`, with each fragment in its message, and
    leaves the scene blank."""
    scene = core.Scene(60, 40)
    with pytest.raises(error) as raised:
        call(scene)
    message = str(raised.value)
    if error is TypeError:
        assert message.startswith(f"argument '{argument}': ")
    for fragment in fragments:
        assert fragment in message
    assert (decode_png(scene.to_png(dpi=72)) == 255).all()


# ---- points ----

def points_png(core, points, **options):
    options = {"stroke_color": BLACK, "fill_color": RED, "close": True, **options}
    return png_of(core, lambda scene: scene.add_path(points, **options))


def big_rows(points):
    """The points as rows 1 to n of a larger array: a C-contiguous view into it."""
    big = np.zeros((len(points) + 2, 2))
    big[1:-1] = points
    return big[1:-1]


@pytest.mark.parametrize("make", [
    pytest.param(lambda p: np.array(p), id="float64"),
    pytest.param(lambda p: np.array(p, dtype="<f8"), id="little-endian"),
    pytest.param(lambda p: np.array(p, dtype="=f8"), id="native-order"),
    pytest.param(lambda p: memoryview(np.array(p)), id="memoryview"),
    pytest.param(big_rows, id="contiguous-view"),
    pytest.param(lambda p: np.array(p).ravel().reshape(-1, 2), id="reshaped"),
    pytest.param(misaligned, id="misaligned"),
])
def test_point_arrays_draw_what_the_tuples_draw(make):
    expected = points_png(core, TRIANGLE)
    assert_drawn(expected)
    assert points_png(core, make(TRIANGLE)) == expected


@pytest.mark.parametrize("points", [
    pytest.param([(5.0, 5.0), (NAN, 10.0), (30.0, 35.0), (12.0, 30.0)], id="nan"),
    pytest.param([(5.0, 5.0), (float("inf"), 10.0), (30.0, 35.0)], id="inf"),
    pytest.param([(5.0, 5.0)], id="one-point"),
    pytest.param([], id="empty"),
])
def test_point_arrays_keep_the_tuple_rules_for_odd_values_and_lengths(points):
    array = np.array(points, dtype=np.float64).reshape(-1, 2)
    assert points_png(core, array) == points_png(core, points)
    assert points_png(core, array, close=False) == points_png(core, points, close=False)


@pytest.mark.parametrize("array, fragment", [
    pytest.param(np.zeros((3, 2), np.float32), "got format 'f'", id="float32"),
    pytest.param(np.zeros((3, 2), np.float16), "got format 'e'", id="float16"),
    pytest.param(np.zeros((3, 2), np.int64), "got format 'l'", id="int64"),
    pytest.param(np.zeros((3, 2), np.uint8), "got format 'B'", id="uint8"),
    pytest.param(np.zeros((3, 2), np.complex128), "got format 'Zd'", id="complex"),
    pytest.param(np.zeros((3, 2), ">f8"), "got format '>d'", id="big-endian"),
    pytest.param(np.zeros((6, 2))[::2], "C-contiguous", id="every-other-row"),
    pytest.param(np.zeros((3, 2))[::-1], "C-contiguous", id="reversed-rows"),
    pytest.param(np.zeros((3, 4))[:, :2], "C-contiguous", id="column-slice"),
    pytest.param(np.asfortranarray(np.zeros((3, 2))), "C-contiguous", id="fortran-order"),
    pytest.param(np.zeros((3, 3)), "shaped (n, 2), but got shape (3, 3)", id="three-columns"),
    pytest.param(np.zeros(6), "shaped (n, 2), but got shape (6,)", id="flat"),
    pytest.param(np.zeros((2, 3, 2)), "shaped (n, 2), but got shape (2, 3, 2)", id="three-d"),
    pytest.param(b"\0" * 32, "got format 'B'", id="bytes"),
])
def test_point_layouts_that_cannot_be_copied_in_one_piece_are_refused(array, fragment):
    remedy = "numpy.ascontiguousarray(a, dtype=numpy.float64)" if "shape" not in fragment else ""
    assert_refused_argument(core, lambda scene: scene.add_path(array, stroke_color=BLACK),
                            "points", TypeError, fragment, remedy)
    assert_refused_argument(core, lambda scene: scene.add_paths(array, [0, 3]), "points",
                            TypeError, fragment, remedy)


# ---- colours ----

N_MARKERS = 12
XS = [5.0 + 9.0 * (k % 6) for k in range(N_MARKERS)]
YS = [8.0 + 20.0 * (k // 6) for k in range(N_MARKERS)]
RGBA = np.random.default_rng(5).integers(0, 256, (N_MARKERS, 4), dtype=np.uint8)
RGBA[:, 3] = np.linspace(60, 255, N_MARKERS).astype(np.uint8)
TUPLES = [tuple(int(v) for v in row) for row in RGBA]


def markers_png(core, colors, xs=XS, ys=YS):
    return png_of(core, lambda scene: scene.add_markers_xform_colored(
        xs, ys, 1, 0, 1, 0, "o", 7.0, colors, edge_color=BLACK, edge_width=0.5))


@pytest.mark.parametrize("make", [
    pytest.param(lambda c: c.copy(), id="rgba-array"),
    pytest.param(lambda c: c.tobytes(), id="packed-bytes"),
    pytest.param(lambda c: bytearray(c.tobytes()), id="bytearray"),
    pytest.param(lambda c: c.ravel().copy(), id="flat-array"),
    pytest.param(lambda c: memoryview(c.copy()), id="memoryview"),
    pytest.param(lambda c: c.astype(">u1"), id="big-endian-bytes"),
    pytest.param(lambda c: np.vstack([c, c])[len(c):], id="contiguous-view"),
])
def test_rgba_arrays_draw_what_the_tuples_draw(make):
    expected = markers_png(core, TUPLES)
    assert_drawn(expected)
    assert markers_png(core, make(RGBA)) == expected


def test_rgb_arrays_are_opaque():
    opaque = [t[:3] + (255,) for t in TUPLES]
    assert markers_png(core, np.ascontiguousarray(RGBA[:, :3])) == markers_png(core, opaque)


@pytest.mark.parametrize("count", [0, 5, N_MARKERS, N_MARKERS + 3])
def test_colour_arrays_keep_the_length_rule(lenient, count):
    rows = np.resize(RGBA, (count, 4))
    tuples = [tuple(int(v) for v in row) for row in rows]
    assert markers_png(core, rows) == markers_png(core, tuples)


def test_a_dropped_point_drops_its_array_colour():
    ys = list(YS)
    ys[3] = NAN
    assert markers_png(core, RGBA, ys=ys) == markers_png(core, TUPLES, ys=ys)


FLOAT_REMEDY = "(numpy.clip(a, 0, 1) * 255 + 0.5).astype(numpy.uint8)"
CONTIGUOUS_REMEDY = "numpy.ascontiguousarray(a)"
COLOUR_SHAPES = "an array shaped (n, 4) or (n, 3), or packed RGBA bytes"

REFUSED_COLOURS = [
    pytest.param(RGBA / 255.0, "got floats (format 'd')", FLOAT_REMEDY, id="float64"),
    pytest.param(np.float32(RGBA / 255), "got floats (format 'f')", FLOAT_REMEDY, id="float32"),
    pytest.param(np.float16(RGBA / 255), "got floats (format 'e')", FLOAT_REMEDY, id="float16"),
    pytest.param(RGBA.astype(np.int64), "got format 'l'", "a.astype(numpy.uint8)", id="int64"),
    pytest.param(RGBA.astype(np.int8), "got format 'b'", "a.astype(numpy.uint8)", id="int8"),
    pytest.param(RGBA.astype(bool), "got format '?'", "a.astype(numpy.uint8)", id="bool"),
    pytest.param(np.vstack([RGBA, RGBA])[::2], "C-contiguous", CONTIGUOUS_REMEDY, id="strided"),
    pytest.param(RGBA[::-1], "C-contiguous", CONTIGUOUS_REMEDY, id="reversed"),
    pytest.param(np.asfortranarray(RGBA), "C-contiguous", CONTIGUOUS_REMEDY, id="fortran"),
    pytest.param(np.zeros((4, 5), np.uint8), COLOUR_SHAPES, "got shape (4, 5)", id="five"),
    pytest.param(np.zeros((4, 2), np.uint8), COLOUR_SHAPES, "got shape (4, 2)", id="two"),
    pytest.param(b"\0" * 10, COLOUR_SHAPES, "got shape (10,)", id="ten-bytes"),
    pytest.param(np.zeros((2, 2, 4), np.uint8), COLOUR_SHAPES, "got shape (2, 2, 4)", id="3d"),
]


@pytest.mark.parametrize("colors, fragment, remedy", REFUSED_COLOURS)
def test_colour_layouts_that_would_be_misread_are_refused(colors, fragment, remedy):
    assert_refused_argument(
        core, lambda scene: scene.add_markers_xform_colored(XS, YS, 1, 0, 1, 0, "o", 7.0, colors),
        "colors", TypeError, fragment, remedy)
    points = np.array(TRIANGLE * 3)
    assert_refused_argument(
        core, lambda scene: scene.add_paths(points, [0, 4, 8, 12], fill_colors=colors),
        "fill_colors", TypeError, fragment, remedy)


# ---- colormap tables ----

def viridis(core):
    return core.colormap_table("viridis")


@pytest.mark.parametrize("make", [
    pytest.param(lambda t: np.array(t, np.uint8), id="rgb-array"),
    pytest.param(lambda t: np.array(t, np.uint8).tobytes(), id="packed-bytes"),
    pytest.param(lambda t: np.array(t, np.uint8).ravel(), id="flat-array"),
])
def test_table_arrays_give_what_the_tuples_give(make):
    table = viridis(core)
    given = make(table)
    assert core.colormap_rgba_lut(given, 0.5) == core.colormap_rgba_lut(table, 0.5)
    assert core.perceptual_uniformity(given) == core.perceptual_uniformity(table)
    assert core.cvd_safety_ratio(given, "deuteranopia") == core.cvd_safety_ratio(
        table, "deuteranopia")


@pytest.mark.parametrize("make, fragment", [
    pytest.param(lambda t: np.array(t) / 255.0, FLOAT_REMEDY, id="float"),
    pytest.param(lambda t: np.hstack([np.array(t, np.uint8), np.full((256, 1), 255, np.uint8)]),
                 "an array shaped (n, 3), or packed RGB bytes, but got shape (256, 4)", id="rgba"),
    pytest.param(lambda t: np.array(t, np.uint8)[::2], "C-contiguous", id="strided"),
])
def test_table_layouts_that_would_be_misread_are_refused(make, fragment):
    with pytest.raises(TypeError) as raised:
        core.colormap_rgba_lut(make(viridis(core)), 1.0)
    assert str(raised.value).startswith("argument 'table': ")
    assert fragment in str(raised.value)


# ---- map_colors_bytes ----

VALUES = np.array([-1.0, 0.0, 0.1, 0.5, 0.999, 1.0, 7.0, NAN, np.inf, -np.inf, 1e-300])


@pytest.mark.parametrize("norm, vmin, vmax", [
    ("linear", 0.0, 1.0), ("log", 0.01, 1.0), ("symlog:0.5", -1.0, 1.0), ("logit", 0.1, 0.9),
    ("linear", 1.0, 1.0),
])
def test_map_colors_bytes_are_the_map_colors_tuples(norm, vmin, vmax):
    lut = core.colormap_rgba_lut(viridis(core), 0.75)
    tuples = core.map_colors(VALUES, lut, vmin, vmax, norm)
    packed = core.map_colors_bytes(VALUES, lut, vmin, vmax, norm)
    assert isinstance(packed, bytes)
    assert packed == bytes(v for color in tuples for v in color)


@pytest.mark.parametrize("make", [
    pytest.param(lambda n: np.zeros((n, 4), np.uint8), id="rgba-array"),
    pytest.param(lambda n: np.zeros(4 * n, np.uint8), id="flat-array"),
    pytest.param(lambda n: bytearray(4 * n), id="bytearray"),
])
def test_map_colors_bytes_writes_into_a_callers_buffer(make):
    lut = core.colormap_rgba_lut(viridis(core), 1.0)
    out = make(len(VALUES))
    assert core.map_colors_bytes(VALUES, lut, 0.0, 1.0, "linear", out=out) is None
    assert bytes(out) == core.map_colors_bytes(VALUES, lut, 0.0, 1.0, "linear")
    # No values into an empty buffer: nothing to write, and no null pointer handed on.
    assert core.map_colors_bytes([], lut, 0.0, 1.0, "linear", out=make(0)) is None


@pytest.mark.parametrize("out, error, fragment", [
    pytest.param(np.zeros((len(VALUES) + 1, 4), np.uint8), ValueError,
                 f"map_colors_bytes: out holds {4 * len(VALUES) + 4} bytes, but {len(VALUES)} "
                 f"values need {4 * len(VALUES)}", id="too-long"),
    pytest.param(bytearray(4), ValueError, "out holds 4 bytes", id="too-short"),
    pytest.param(bytes(4 * len(VALUES)), TypeError,
                 "argument 'out': 'bytes' object does not offer a writable buffer", id="bytes"),
    pytest.param(np.zeros((len(VALUES), 4)), TypeError, FLOAT_REMEDY, id="float"),
    pytest.param(np.zeros((2 * len(VALUES), 4), np.uint8)[::2], TypeError, "C-contiguous",
                 id="strided"),
    pytest.param([0] * 4 * len(VALUES), TypeError,
                 "argument 'out': 'list' object is not an instance of 'Buffer'", id="list"),
])
def test_map_colors_bytes_refuses_an_out_it_cannot_fill(out, error, fragment):
    lut = core.colormap_rgba_lut(viridis(core), 1.0)
    before = bytes(out) if not isinstance(out, list) else None
    with pytest.raises(error) as raised:
        core.map_colors_bytes(VALUES, lut, 0.0, 1.0, "linear", out)
    assert fragment in str(raised.value)
    if before is not None:
        assert bytes(out) == before


def test_map_colors_bytes_feed_markers_as_the_tuples_do():
    lut = core.colormap_rgba_lut(viridis(core), 1.0)
    values = np.linspace(-0.2, 1.2, N_MARKERS)
    tuples = core.map_colors(values, lut, 0.0, 1.0, "linear")
    assert markers_png(core, core.map_colors_bytes(values, lut, 0.0, 1.0, "linear")) == \
        markers_png(core, tuples)


# ---- add_paths ----

def polygons(count=9, seed=11):
    """`count` polygons of 3 to 7 vertices (one of them empty), and their offsets."""
    rng = np.random.default_rng(seed)
    sizes = rng.integers(3, 8, count)
    sizes[4] = 0
    centres = rng.uniform(15, 85, (count, 2))
    parts = []
    for centre, size in zip(centres, sizes):
        angles = np.sort(rng.uniform(0, 2 * np.pi, size))
        radii = rng.uniform(5, 18, size)
        parts.append(centre + np.column_stack([radii * np.cos(angles), radii * np.sin(angles)]))
    points = np.vstack(parts)
    points[7] = NAN
    return points, np.concatenate([[0], np.cumsum(sizes)])


POINTS, OFFSETS = polygons()
PATH_COUNT = len(OFFSETS) - 1
FILLS = np.random.default_rng(3).integers(0, 256, (PATH_COUNT, 4), dtype=np.uint8)

COLLECTIONS = [
    pytest.param({"fill_colors": FILLS}, id="fill-per-path"),
    pytest.param({"fill_colors": FILLS[:1]}, id="one-fill-for-all"),
    pytest.param({"fill_colors": np.ascontiguousarray(FILLS[:, :3]), "fill_rule": "evenodd"},
                 id="opaque-fills-evenodd"),
    pytest.param({"stroke_color": BLUE, "stroke_width": 2.5, "dash": [4.0, 2.0], "cap": "round",
                  "join": "miter", "close": True}, id="dashed-stroke"),
    pytest.param({"stroke_color": BLACK, "stroke_width": 0.7, "fill_colors": FILLS,
                  "close": True}, id="fill-and-stroke"),
    pytest.param({}, id="neither"),
]


def one_by_one(scene, points, offsets, fill_colors=None, **options):
    """What add_paths must draw: each path added alone."""
    points = [tuple(p) for p in np.asarray(points).tolist()]
    for k in range(len(offsets) - 1):
        fill = None
        if fill_colors is not None:
            row = np.asarray(fill_colors)[k if len(fill_colors) > 1 else 0]
            fill = tuple(int(v) for v in row) + ((255,) if len(row) == 3 else ())
        scene.add_path(points[offsets[k]:offsets[k + 1]], fill_color=fill, **options)


def documents(core, add):
    scene = core.Scene(100, 100)
    scene.begin_group(1.2, 0, 0, 1.0, -5, 0, clip=(5, 5, 90, 90), opacity=0.8)
    add(scene)
    scene.end_group()
    return scene.to_png(dpi=100), scene.to_svg(dpi=100), scene.to_pdf(dpi=100)


@pytest.mark.parametrize("options", COLLECTIONS)
def test_add_paths_draws_what_its_paths_draw_one_by_one(options):
    expected = documents(core, lambda scene: one_by_one(scene, POINTS, OFFSETS, **options))
    given = documents(core, lambda scene: scene.add_paths(POINTS, OFFSETS, **options))
    png, svg, pdf = given
    assert given == expected
    if options:
        assert_drawn(png)
    # Every path, the empty one too, is a path element of its own beside those of the clip.
    _, bare_svg, _ = documents(core, lambda scene: None)
    assert svg_path_count(svg) == svg_path_count(bare_svg) + PATH_COUNT
    assert len(pypdf.PdfReader(io.BytesIO(pdf)).pages) == 1


def svg_path_count(document):
    return sum(1 for e in ET.fromstring(document).iter() if e.tag.endswith("}path"))


@pytest.mark.parametrize("points, offsets", [
    pytest.param([tuple(p) for p in POINTS.tolist()], OFFSETS.tolist(), id="tuples-and-list"),
    pytest.param(POINTS, OFFSETS.astype(np.int32), id="int32-offsets"),
    pytest.param(POINTS, OFFSETS.astype(np.uint64), id="uint64-offsets"),
    pytest.param(POINTS, OFFSETS.astype(">i8"), id="big-endian-offsets"),
    pytest.param(POINTS, np.repeat(OFFSETS, 2)[::2], id="strided-offsets"),
    pytest.param(misaligned(POINTS), OFFSETS, id="misaligned-points"),
])
def test_add_paths_takes_every_form_of_points_and_offsets(points, offsets):
    expected = png_of(core, lambda scene: scene.add_paths(POINTS, OFFSETS, fill_colors=FILLS),
                      size=(100, 100))
    assert_drawn(expected)
    given = png_of(core, lambda scene: scene.add_paths(points, offsets, fill_colors=FILLS),
                   size=(100, 100))
    assert given == expected


def test_add_paths_with_no_paths_adds_nothing():
    blank = png_of(core, lambda scene: None)
    assert png_of(core, lambda scene: scene.add_paths(np.zeros((0, 2)), [0])) == blank
    assert png_of(core, lambda scene: scene.add_paths(np.zeros((0, 2)),
                                                      np.zeros(1, np.int64))) == blank
    assert png_of(core, lambda scene: scene.add_paths([], [0], fill_colors=[])) == blank


THREE = np.array(TRIANGLE[:3] * 3)


@pytest.mark.parametrize("offsets, options, error, message", [
    ([], {}, ValueError, "add_paths: offsets must start at 0, but it is empty"),
    # Read in one copy: an empty array once reached memcpy with a null pointer.
    (np.array([], np.int64), {}, ValueError, "add_paths: offsets must start at 0, but it is empty"),
    ([1, 9], {}, ValueError, "add_paths: offsets must start at 0, but it starts at 1"),
    ([0, 6, 3, 9], {}, ValueError, "add_paths: offsets must not decrease, but offsets[2] = 3 "
                                   "follows 6"),
    ([0, 3, 6], {}, ValueError, "add_paths: offsets must end at the point count 9, but it ends "
                                "at 6"),
    ([0, 3, 12], {}, ValueError, "add_paths: offsets must end at the point count 9, but it ends "
                                 "at 12"),
    ([0, 3, 6, 9], {"fill_colors": [RED, BLUE]}, ValueError,
     "add_paths: fill_colors holds 2 colours for 3 paths; give one per path or one for all"),
    (np.array([0, -3, 9]), {}, OverflowError, "can't convert negative int to unsigned"),
    ([0, -3, 9], {}, OverflowError, "can't convert negative int to unsigned"),
    (np.array([0.0, 3.0, 9.0]), {}, TypeError,
     "argument 'offsets': 'numpy.float64' object cannot be interpreted as an integer"),
    ("039", {}, TypeError, "argument 'offsets': Can't extract `str` to `Vec`"),
])
def test_add_paths_refuses_offsets_and_fills_that_do_not_fit(offsets, options, error,
                                                             message):
    scene = core.Scene(60, 40)
    with pytest.raises(error) as raised:
        scene.add_paths(THREE, offsets, **options)
    assert str(raised.value) == message
    assert (decode_png(scene.to_png(dpi=72)) == 255).all()


def test_new_calls_have_their_signatures():
    assert str(inspect.signature(core.Scene(1, 1).add_paths)) == (
        "(points, offsets, stroke_color=None, stroke_width=1.0, fill_colors=None, close=False, "
        "dash=None, cap='butt', join='round', fill_rule='nonzero')")
    assert str(inspect.signature(core.map_colors_bytes)) == (
        "(values, lut, vmin, vmax, norm, out=None)")


# ---- the caller's buffers ----

def add_points(core, array):
    core.Scene(9, 9).add_path(array)


def add_colours(core, array):
    core.Scene(9, 9).add_markers_xform_colored([1], [1], 1, 0, 1, 0, "o", 2, array)


def add_no_points(core, array):
    core.Scene(9, 9).add_paths(np.zeros((0, 2)), array)


def add_four_points(core, array):
    core.Scene(9, 9).add_paths(np.zeros((4, 2)), array)


def map_one_value(core, array):
    core.map_colors_bytes([1.0], bytes(1024), 0, 1, "linear", array)


def map_values(core, array):
    core.map_colors_bytes(array, bytes(1024), 0, 1, "linear")


def add_line(core, array):
    core.Scene(9, 9).add_line_xform(array, array, 1, 0, 1, 0, (0, 0, 0, 255))


def add_markers(core, array):
    core.Scene(9, 9).add_markers_xform(array, [1, 2, 3, 4], 1, 0, 1, 0, "o", 2, (0, 0, 0, 255))


@pytest.mark.parametrize("call, dtype, shape", [
    pytest.param(add_points, np.float64, (4, 2), id="points"),
    pytest.param(add_points, np.float32, (4, 2), id="refused-points"),
    pytest.param(add_colours, np.uint8, (4, 4), id="colours"),
    pytest.param(add_colours, np.uint8, (4, 5), id="refused-colours"),
    pytest.param(add_no_points, np.int64, (2,), id="offsets"),
    pytest.param(add_four_points, np.int64, (2,), id="refused-offsets"),
    pytest.param(map_one_value, np.uint8, (4,), id="out"),
    pytest.param(map_one_value, np.uint8, (8,), id="refused-out"),
    # Float64 data read where it lies, and a layout that is not (read value by value).
    pytest.param(map_values, np.float64, (4,), id="values"),
    pytest.param(add_line, np.float64, (4,), id="line"),
    pytest.param(add_line, np.float64, (2, 2), id="line-2d"),
    pytest.param(add_markers, np.float64, (4,), id="markers"),
    pytest.param(add_markers, np.float32, (4,), id="markers-float32"),
])
def test_every_view_of_a_callers_buffer_is_released(call, dtype, shape):
    memory = bytearray(64)
    try:
        call(core, np.frombuffer(memory, dtype, count=int(np.prod(shape))).reshape(shape))
    except (TypeError, ValueError):
        pass
    # The array was the call's alone; had the call kept a view of it, the array and with it
    # its view of the bytearray would still be alive, and a bytearray with a view cannot grow.
    memory.extend(b"\0")


@needs_free_threading
def test_resizing_a_buffer_during_the_calls_that_read_it_cannot_tear_it(lenient):
    """One thread grows and shrinks two bytearrays by whole colours while another reads them as
    marker colours and writes map_colors_bytes into one. A held view makes each resize fail
    with BufferError instead of moving the memory under the copy."""
    n = 50_000
    colors = bytearray(RGBA[:1].tobytes() * n)
    out = bytearray(4 * n)
    values = np.linspace(0.0, 1.0, n)
    lut = core.colormap_rgba_lut(viridis(core), 1.0)
    expected = core.map_colors_bytes(values, lut, 0.0, 1.0, "linear")
    xs = np.arange(n, dtype=np.float64) % 60
    done = threading.Event()

    def resize():
        while not done.is_set():
            for buffer in (colors, out):
                try:
                    buffer.extend(b"\1\2\3\4")
                except BufferError:
                    continue
                while True:  # back to its own length as soon as no call holds it
                    try:
                        del buffer[4 * n:]
                        break
                    except BufferError:
                        pass

    thread = threading.Thread(target=resize)
    thread.start()
    try:
        for _ in range(40):
            scene = core.Scene(60, 40)
            scene.add_markers_xform_colored(xs, xs % 40, 1, 0, 1, 0, "o", 3.0, colors)
            try:
                core.map_colors_bytes(values, lut, 0.0, 1.0, "linear", out)
            except ValueError as error:
                # The length the call saw in its own view: the free-threaded 3.13 bytearray does
                # not guard its length against a view taken in another thread, so it need not be
                # one of the other thread's steps; the call refuses it all the same.
                assert re.fullmatch(r"map_colors_bytes: out holds \d+ bytes, but 50000 values "
                                    r"need 200000", str(error))
                continue
            assert bytes(out[:4 * n]) == expected
    finally:
        done.set()
        thread.join()
