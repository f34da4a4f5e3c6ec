"""Images and colormapped fields: placement, colouring, resampling and raster drawing."""
import base64
import io
import math
import pickle
from xml.etree import ElementTree

import numpy as np
import pytest
from pypdf import PdfReader

import _kestrine_core as core
from pictures import assert_banded_like_single_band, decode_png
from scenes import holey_field, image_page

RED = (255, 0, 0, 255)
GREEN = (0, 255, 0, 255)
BLUE = (0, 0, 255, 255)
WHITE = (255, 255, 255, 255)
NAN = math.nan


def render(scene, dpi=72.0, transparent=True):
    return decode_png(scene.to_png(dpi=dpi, transparent=transparent))


def rgba_bytes(pixels):
    return np.asarray(pixels, dtype=np.uint8).tobytes()


def ramp_lut():
    """Entry i is (i, 255 - i, 0, 255): a pixel's red byte names the entry it took."""
    return bytes(b for i in range(256) for b in (i, 255 - i, 0, 255))


def banded_lut():
    """Four bands of pure colours: any blend of two entries is a colour the table lacks."""
    bands = [RED, GREEN, BLUE, WHITE]
    return bytes(b for i in range(256) for b in bands[i // 64])


def lut_colours(lut):
    return {tuple(lut[k:k + 3]) for k in range(0, len(lut), 4)}


def opaque_colours(pixels):
    opaque = pixels[pixels[:, :, 3] == 255]
    return {tuple(int(c) for c in p[:3]) for p in opaque}


# ---- add_image: flips, placement, unusable buffers ----

GRID = [[RED, GREEN, (10, 20, 30, 255)], [BLUE, WHITE, (200, 100, 50, 255)]]


@pytest.mark.parametrize("flip_x, flip_y", [(False, False), (True, False), (False, True), (True, True)])
def test_flips_mirror_the_pixels(flip_x, flip_y):
    scene = core.Scene(3, 2)
    scene.add_image(rgba_bytes(GRID), 3, 2, 0, 0, 3, 2, flip_x=flip_x, flip_y=flip_y)
    expected = np.asarray(GRID, dtype=np.uint8)
    if flip_x:
        expected = expected[:, ::-1]
    if flip_y:
        expected = expected[::-1]
    assert (render(scene) == expected).all()


@pytest.mark.parametrize(
    "length, width, height, flips",
    [
        (3 * 2 * 4 - 4, 3, 2, {}),
        (3 * 2 * 4 - 4, 3, 2, {"flip_x": True, "flip_y": True}),
        (3 * 2 * 4 + 4, 3, 2, {}),
        (0, 3, 2, {"flip_y": True}),
        (0, 0, 0, {}),
        (24, 0, 6, {}),
        (24, 2**32 - 1, 2**32 - 1, {"flip_x": True}),  # the grid's byte count overflows
    ],
)
def test_pixels_that_do_not_fill_the_grid_draw_nothing(lenient, length, width, height, flips):
    scene = core.Scene(3, 2)
    scene.add_image(bytes(range(length)), width, height, 0, 0, 3, 2, **flips)
    scene.add_path([(0, 0), (1, 0), (1, 1), (0, 1)], fill_color=BLUE, close=True)
    pixels = render(scene).copy()
    assert tuple(pixels[0, 0]) == BLUE  # the rest of the scene still draws
    pixels[0, 0] = 0
    assert (pixels == 0).all()


@pytest.mark.parametrize(
    "rect, drawn",
    [
        ((0, 0, 10, 4), (0, 10)),
        ((10, 0, -10, 4), (0, 10)),  # moved, not mirrored
        ((4, 4, 6, -4), (4, 10)),
        ((2, 0, 20, 4), (2, 22)),
        ((0, 0, NAN, 4), None),  # collapses onto x
        ((NAN, 0, 10, 4), None),
        ((0, NAN, 10, 4), None),
        ((0, 0, 10, NAN), None),
        ((0, 0, math.inf, 4), None),
        ((-math.inf, 0, math.inf, 4), None),
        ((0, 0, 0, 4), None),
        ((0, 0, 1e300, 4), (0, 1e300)),  # the first column fills the page
    ],
)
def test_destination_rectangle_is_normalised(rect, drawn):
    scene = core.Scene(12, 4)
    scene.add_image(rgba_bytes([[RED, BLUE]]), 2, 1, *rect)
    pixels = render(scene)
    expected = np.zeros_like(pixels)
    if drawn is not None:
        x0, x1 = drawn
        middle = (x0 + x1) / 2
        for x in range(12):
            if x0 <= x < x1:
                expected[:, x] = RED if x + 0.5 < middle else BLUE
    assert (pixels == expected).all()


def test_image_follows_the_group_transform_and_clip():
    quarters = [[RED, GREEN], [BLUE, WHITE]]
    scene = core.Scene(20, 20)
    # a quarter turn about the page centre, clipped to the top half of the page
    scene.begin_group(0, 1, -1, 0, 20, 0, clip=(0, 0, 20, 10))
    scene.add_image(rgba_bytes(quarters), 2, 2, 0, 0, 20, 20)
    scene.end_group()
    pixels = render(scene)
    # the clip is in the group's own space: its x range 0..20 covers page rows 0..20 and its
    # y range 0..10 page columns 10..20
    assert tuple(pixels[5, 15]) == RED
    assert tuple(pixels[15, 15]) == GREEN
    assert (pixels[:, :10] == 0).all()


# ---- add_colormapped_image: colours of cells ----

def heatmap(core, values, width, height, vmin, vmax, lut, size=None, norm="linear", origin_upper=True,
            flip_x=False):
    w, h = size or (width, height)
    scene = core.Scene(w, h)
    scene.add_colormapped_image(values, width, height, vmin, vmax, lut, origin_upper, 0, 0, w, h,
                                norm=norm, flip_x=flip_x)
    return render(scene)


@pytest.mark.parametrize("norm", ["linear", "log", "symlog:0.5", "logit"])
def test_heatmap_cells_take_the_colours_map_colors_gives(norm):
    rng = np.random.default_rng(7)
    values = rng.uniform(-0.5, 1.5, 6 * 4)
    values[[3, 10]] = [NAN, math.inf]
    lut = ramp_lut()
    pixels = heatmap(core, values, 6, 4, 0.05, 0.95, lut, norm=norm)
    expected = np.asarray(core.map_colors(values, lut, 0.05, 0.95, norm), dtype=np.uint8)
    assert (pixels.reshape(-1, 4) == expected).all()
    assert (pixels.reshape(-1, 4)[[3, 10]] == 0).all()


@pytest.mark.parametrize(
    "values, vmin, vmax, norm, entries",
    [
        ([5, 5.5, 7, 4], 5, 5, "linear", [0, 128, 255, 0]),  # an empty range is one unit wide
        ([10, 0.98, 0, 20], 0, 10, "linear", [255, 25, 0, 255]),
        ([0, -1, 1, 100], 1, 100, "log", [None, None, 0, 255]),
        ([NAN, 3, -math.inf, 1], 0, 4, "linear", [None, 191, None, 64]),
        # NaN bounds: every value with a colour takes the first entry
        ([1, 2, 3, 4], NAN, 4, "linear", [0, 0, 0, 0]),
    ],
)
def test_heatmap_lookup_entries(values, vmin, vmax, norm, entries):
    for size in [None, (16, 4)]:  # drawn at its grid size and resampled fourfold
        pixels = heatmap(core, values, 4, 1, vmin, vmax, ramp_lut(), size=size, norm=norm)
        row = pixels[0, ::pixels.shape[1] // 4]
        for pixel, entry in zip(row, entries):
            assert tuple(pixel) == ((0, 0, 0, 0) if entry is None else (entry, 255 - entry, 0, 255))


@pytest.mark.parametrize(
    "origin_upper, flip_x, corner",
    [(True, False, (0, 0)), (False, False, (2, 0)), (True, True, (0, 3)), (False, True, (2, 3))],
)
def test_heatmap_orientation(origin_upper, flip_x, corner):
    values = [0.0] * 12
    values[0] = 1.0  # data row 0, column 0
    pixels = heatmap(core, values, 4, 3, 0, 1, ramp_lut(), origin_upper=origin_upper, flip_x=flip_x)
    hot = np.argwhere(pixels[:, :, 0] == 255)
    assert [tuple(p) for p in hot] == [corner]


@pytest.mark.parametrize("vmin, vmax", [(-0.5, 0.5), (NAN, 1.0), (0.3, 0.3)])
def test_mirrored_rows_colour_and_resample_as_the_rows_read_forwards(vmin, vmax):
    # Rows read forwards and rows read backwards are mapped by different routes; both must give
    # every value the same colour and position, also where the image is resampled.
    rng = np.random.default_rng(3)
    grid = rng.uniform(-1, 1, (5, 37))
    grid[rng.random(grid.shape) < 0.1] = NAN
    grid[0, 4], grid[1, 9], grid[2, 30] = math.inf, -math.inf, 1e300
    for size in [None, (80, 11), (13, 3)]:
        forwards = heatmap(core, grid.ravel(), 37, 5, vmin, vmax, ramp_lut(), size=size)
        backwards = heatmap(core, grid[:, ::-1].ravel(), 37, 5, vmin, vmax, ramp_lut(), size=size,
                            flip_x=True)
        assert (forwards == backwards).all()


def test_arrays_shaped_as_the_image_draw_what_their_flat_forms_draw():
    rng = np.random.default_rng(4)
    pixels = rng.integers(0, 256, (3, 5, 4), dtype=np.uint8)
    field = rng.uniform(0, 1, (3, 5))
    lut = np.frombuffer(ramp_lut(), np.uint8).reshape(256, 4)

    def drawn(rgba, values, table):
        scene = core.Scene(10, 6)
        scene.add_image(rgba, 5, 3, 0, 0, 5, 3)
        scene.add_colormapped_image(values, 5, 3, 0, 1, table, True, 5, 3, 5, 3)
        return scene.to_png(dpi=72)

    flat = drawn(pixels.tobytes(), field.ravel().tolist(), ramp_lut())
    assert drawn(pixels, field, lut) == flat
    assert drawn(pixels.reshape(15, 4), field.reshape(3, 5, 1), lut.ravel()) == flat


@pytest.mark.parametrize("call", [
    lambda s: s.add_image(np.zeros((3, 4, 4), np.uint8), 5, 3, 0, 0, 5, 3),
    lambda s: s.add_colormapped_image(np.zeros((3, 6)), 5, 3, 0, 1, ramp_lut(), True, 0, 0, 5, 3),
])
def test_an_array_of_another_size_than_the_image_is_checked_as_its_flat_form(call):
    # Strict mode, which the suite runs in, refuses the size a flat buffer would be refused for.
    with pytest.raises(ValueError, match="image"):
        call(core.Scene(5, 3))


def test_values_too_short_or_table_too_short_panic_and_add_nothing():
    scene = core.Scene(4, 1)
    scene.add_path([(0, 0), (4, 0), (4, 1), (0, 1)], fill_color=GREEN, close=True)
    before = scene.to_png()
    short_lut = ramp_lut()[:8]  # two entries
    calls = [
        lambda: scene.add_colormapped_image([0.5] * 3, 4, 1, 0, 1, ramp_lut(), True, 0, 0, 4, 1),
        lambda: scene.add_colormapped_image([], 2**32 - 1, 2**32 - 1, 0, 1, ramp_lut(), True, 0, 0, 4, 1),
        lambda: scene.add_colormapped_image([0, 1], 2, 1, 0, 1, short_lut, True, 0, 0, 4, 1),
    ]
    for call in calls:
        with pytest.raises(core.PanicException) as raised:
            call()
        assert raised.value.internal is False
        assert scene.to_png() == before
    # a short table serves the entries it has
    scene.add_colormapped_image([0, 0.002], 2, 1, 0, 1, short_lut, True, 0, 0, 4, 1)
    assert tuple(render(scene)[0, 3]) == (1, 254, 0, 255)


def svg_image_pixels(svg):
    """The pixels of the one <image> of `svg`, its PNG decoded by Pillow."""
    root = ElementTree.fromstring(svg)
    (image,) = root.iter("{http://www.w3.org/2000/svg}image")
    prefix, data = image.get("{http://www.w3.org/1999/xlink}href").split(",", 1)
    assert prefix == "data:image/png;base64"
    return decode_png(base64.b64decode(data))


def pdf_image_pixels(pdf):
    """The pixels of the one image of `pdf`, its colours and soft mask as pypdf reads them."""
    page = PdfReader(io.BytesIO(pdf)).pages[0]
    (image,) = (ref.get_object() for ref in page["/Resources"]["/XObject"].values())
    width, height = image["/Width"], image["/Height"]
    rgb = np.frombuffer(image.get_data(), np.uint8).reshape(height, width, 3)
    alpha = np.frombuffer(image["/SMask"].get_object().get_data(), np.uint8)
    return np.dstack([rgb, alpha.reshape(height, width)])


@pytest.mark.parametrize("lut", [ramp_lut(), ramp_lut()[:4 * 200]], ids=["full", "short"])
def test_colormapped_images_export_the_colours_map_colors_gives(lut):
    # Every export shows an image at its own size with the colours of its values, also after a
    # round trip through pickle; with a short table, resampling blends those colours.
    rng = np.random.default_rng(11)
    values = rng.uniform(-0.2, 0.7, 9 * 5)
    values[[2, 17, 30]] = [NAN, math.inf, -math.inf]
    expected = np.asarray(core.map_colors(values, lut, 0, 1, "linear"), np.uint8).reshape(5, 9, 4)
    assert (expected[0, 2] == 0).all() and expected[:, :, 3].any()
    scene = core.Scene(9, 5)
    scene.add_colormapped_image(values, 9, 5, 0, 1, lut, True, 0, 0, 9, 5)
    for drawn in (scene, pickle.loads(pickle.dumps(scene))):
        assert (render(drawn) == expected).all()
        assert (svg_image_pixels(drawn.to_svg(dpi=72)) == expected).all()
        pdf = pdf_image_pixels(drawn.to_pdf(dpi=72))
        assert (pdf[:, :, 3] == expected[:, :, 3]).all()
        shown = expected[:, :, 3] > 0
        assert (pdf[shown] == expected[shown]).all()
    if len(lut) < 1024:
        enlarged = core.Scene(36, 20)
        enlarged.add_colormapped_image(values, 9, 5, 0, 1, lut, True, 0, 0, 36, 20)
        plain = core.Scene(36, 20)
        plain.add_image(expected.tobytes(), 9, 5, 0, 0, 36, 20)
        assert enlarged.to_png() == plain.to_png()


# ---- resampling ----

@pytest.mark.parametrize(
    "grid, size",
    [((9, 7), (61, 43)), ((12, 12), (40, 30)), ((96, 72), (23, 17)), ((96, 72), (37, 29))],
)
def test_resampled_heatmap_shows_only_colormap_colours(grid, size):
    width, height = grid
    values = holey_field(width, height, 3)
    lut = banded_lut()
    pixels = heatmap(core, values.ravel(), width, height, 0, 1, lut, size=size)
    assert opaque_colours(pixels) <= lut_colours(lut)
    assert len(opaque_colours(pixels)) >= 2
    # the hole stays transparent in its middle
    hx = int((width // 4 + width / 8) * size[0] / width)
    hy = int((height // 3 + height / 8) * size[1] / height)
    assert tuple(pixels[hy, hx]) == (0, 0, 0, 0)
    # the same colours resampled as plain pixels blend into colours the table lacks
    scene = core.Scene(*size)
    plain = np.asarray(core.map_colors(values.ravel(), lut, 0, 1, "linear"), dtype=np.uint8)
    scene.add_image(plain.tobytes(), width, height, 0, 0, *size)
    assert not opaque_colours(render(scene)) <= lut_colours(lut)


def test_field_reduction_averages_values_and_holes_lower_alpha():
    lut = bytes([255, 0, 0, 255] * 128 + [0, 0, 255, 255] * 128)
    assert (heatmap(core, [0, 0, 1, 1], 4, 1, 0, 1, lut, size=(2, 1))[0] == [RED, BLUE]).all()
    pixels = heatmap(core, [0, NAN, 1, 1], 4, 1, 0, 1, lut, size=(2, 1))
    assert (pixels[0] == [(255, 0, 0, 128), BLUE]).all()


@pytest.mark.parametrize(
    "pixels, size, expected",
    [
        # no destination pixel straddles a source border: blocks, no blending
        ([[RED, (9, 9, 9, 0)], [BLUE, WHITE]], (4, 4),
         [[RED, RED, (0, 0, 0, 0), (0, 0, 0, 0)]] * 2 + [[BLUE, BLUE, WHITE, WHITE]] * 2),
        # transparent pixels lend no colour
        ([[(255, 0, 0, 0), BLUE]], (1, 1), [[(0, 0, 255, 128)]]),
        ([[(255, 0, 0, 0), (0, 255, 0, 0)], [(1, 2, 3, 0), (0, 0, 0, 0)]], (1, 1), [[(0, 0, 0, 0)]]),
        ([[RED, BLUE]], (1, 1), [[(128, 0, 128, 255)]]),
    ],
)
def test_pixel_resampling(pixels, size, expected):
    height, width = len(pixels), len(pixels[0])
    scene = core.Scene(*size)
    scene.add_image(rgba_bytes(pixels), width, height, 0, 0, *size)
    assert (render(scene) == np.asarray(expected, dtype=np.uint8)).all()


# ---- the pre-sampled size: the enlargement and pixel caps ----

def box_filtered(source, target_width, columns):
    """Target columns of the area average of a 1-D source, in a model independent of the module."""
    step = len(source) / target_width
    out = []
    for x in columns:
        lo, hi = x * step, (x + 1) * step
        first, last = int(math.floor(lo)), min(len(source), int(math.ceil(hi)))
        weights = [min(hi, k + 1) - max(lo, k) for k in range(first, last)]
        out.append(sum(w * source[k] for w, k in zip(weights, range(first, last))) / sum(weights))
    return out


@pytest.mark.parametrize(
    "native, device, target",
    [
        ((10, 10), (78, 78), (78, 78)),  # below an eightfold enlargement: resampled
        ((10, 10), (82, 82), (10, 10)),  # beyond it: native pixels
        ((10, 10), (1006, 1006), (10, 10)),
        ((500, 500), (4000, 4000), (4000, 4000)),  # 16,000,000 pixels: not reduced
        ((600, 600), (4800, 4800), (4000, 4000)),
        ((2_500_000, 1), (20_000_000, 1), (16_000_000, 1)),  # a one-pixel side limits the other
    ],
)
def test_presampled_size(native, device, target):
    iw, ih = native
    source = np.where(np.arange(iw) % 2 == 1, 255, 0).astype(np.uint8)  # alternate columns
    image = np.repeat(np.stack([source] * 3 + [np.full(iw, 255, np.uint8)], axis=-1)[None], ih, 0)
    page = min(100, device[0])
    scene = core.Scene(page, 1)
    scene.add_image(image.tobytes(), iw, ih, 0, 0, *device)
    row = render(scene)[0, :, 0].astype(int)
    # each device pixel shows the pre-sampled pixel under its centre
    u = (np.arange(page) + 0.5) * target[0] / device[0]
    columns = np.floor(u).astype(int)
    expected = np.round(box_filtered(source, target[0], columns))
    clear = np.abs(u - np.round(u)) > 1e-6
    assert np.abs(row - expected)[clear].max() <= 1


# ---- banded rendering ----

@pytest.mark.parametrize("dpi", [72, 130])
def test_banded_and_single_band_renders_agree(dpi):
    banded = render(image_page(core), dpi=dpi)
    assert (banded[:, :, 3] == 255).mean() > 0.3
    assert_banded_like_single_band(banded, render(image_page(core, filler=False), dpi=dpi))
