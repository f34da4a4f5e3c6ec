"""Shaping, measuring and drawing text. The body face is the embedded Liberation Sans here (the
preferred list names no installed family), so nothing depends on the host's fonts; the
fallback split is checked under a font configuration the test writes."""
import re
import threading
import xml.etree.ElementTree as ET

import numpy as np
import pytest
from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

import _kestrine_core as core
from address_limit import outcome_under_cap, skip_if_sanitized
from font_config import FONTS, run_with_config, write_config
from helpers import needs_free_threading, run_while
from pictures import decode_png
from scenes import busy_scene

NO_FACE_HAS = "\u0378"  # an unassigned code point
F32 = np.float32

pytestmark = pytest.mark.usefixtures("embedded_faces")


def scaled(values, size, upem):
    scale = F32(size) / F32(upem)
    return tuple(float(F32(v) * scale) for v in values)


# (selector, size, ascent/descent/line gap and underline/strikeout values in font units, upem)
METRICS = [
    # Liberation Sans Regular: hhea 1854/-434/67 (no USE_TYPO_METRICS); post -67/150;
    # OS/2 strikeout 530/102.
    ("body", 10, (1854, 434, 67), (67, 150, -530, 102), 2048),
    ("body", 7.3, (1854, 434, 67), (67, 150, -530, 102), 2048),
    # Fira Math sets USE_TYPO_METRICS: typo 800/-200/0; post -75/50; strikeout 258/49.
    ("math", 10, (800, 200, 0), (75, 50, -258, 49), 1000),
]


@pytest.mark.parametrize("font, size, vertical, decorations, upem", METRICS)
def test_vertical_metrics_of_the_embedded_faces(font, size, vertical, decorations, upem):
    scene = core.Scene(10, 10)
    assert scene.font_vmetrics(size, font) == scaled(vertical, size, upem)
    assert scene.text_decorations(size, font) == scaled(decorations, size, upem)


def test_sizes_are_not_validated():
    scene = core.Scene(10, 10)
    assert scene.font_vmetrics(-10) == tuple(-v for v in scene.font_vmetrics(10))
    assert all(np.isnan(v) for v in scene.text_decorations(float("nan")))
    scene.add_text(0, 5, "a", float("inf"))
    scene.add_text(0, 5, "a", -1e300)
    assert np.isnan(scene.measure_text("ab", float("nan")))


def test_measure_text_sums_the_advances_of_the_face_alone():
    scene = core.Scene(10, 10)
    empty = scene.measure_text("", 12)
    assert empty == 0 and np.signbit(empty)
    hmtx = TTFont(FONTS / "LiberationSans-Regular.ttf")["hmtx"]
    assert scene.measure_text("l", 20.48) == float(F32(hmtx["l"][0]) * (F32(20.48) / F32(2048)))
    # A character only a fallback face has is measured as the face's missing-glyph box.
    assert scene.measure_text("A\u2102B", 12) == scene.measure_text("A" + NO_FACE_HAS + "B", 12)
    assert scene.measure_text("Hamburg", 12, "body-bold") > scene.measure_text("Hamburg", 12)


def test_a_long_text_measures_every_advance():
    # Summed in 32-bit floats, a million advances of 7.3 pt came out a percent short.
    scene = core.Scene(10, 10)
    n = 10**6
    assert scene.measure_text("a" * n, 7.3) == pytest.approx(n * scene.measure_text("a", 7.3),
                                                             rel=1e-12)


def test_the_glyphs_of_a_long_text_land_where_their_advances_put_them():
    # A run that only a fallback face can draw sits in the middle, so the second body run starts
    # where the first two end. The x list of the SVG holds every glyph's position.
    scene = core.Scene(10, 10)
    n, size = 50000, 7.3
    a, c = scene.measure_text("a", size), scene.measure_text("\u2102", size, "math")
    scene.add_text(1, 5, "a" * n + "\u2102" + "a" * n, size)
    svg = ET.fromstring(scene.to_svg())
    xs = np.concatenate([np.array(text.get("x").split(), float)
                         for text in svg.iter("{http://www.w3.org/2000/svg}text")])
    k = np.arange(n)
    expected = 1 + np.concatenate([k * a, [n * a], (n * a + c) + k * a])
    # Each position is one 32-bit rounding of its exact value; a 32-bit pen was 200 pt off here.
    assert np.abs(xs - expected).max() <= np.spacing(np.float32(expected[-1]))


@pytest.mark.parametrize("text, missing", [
    ("", []),
    ("Hello, world\t\n\r", []),
    ("\x00\x1f\x7f\x85\xa0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000", []),
    ("a" + NO_FACE_HAS + "b" + NO_FACE_HAS, [NO_FACE_HAS]),
    ("\U0010FFFD x \U000F0000\U0010FFFD", ["\U0010FFFD", "\U000F0000"]),
    ("\u2102\u2200", []),  # Fira Math, the first fallback face, has them
])
def test_missing_glyphs(text, missing):
    assert core.Scene(1, 1).missing_glyphs(text) == missing


def blank_png(width=120, height=40):
    return core.Scene(width, height).to_png()


@pytest.mark.parametrize("text", ["", "   ", "\u3000\u2003"])
def test_text_without_visible_glyphs_draws_nothing(text):
    scene = core.Scene(120, 40)
    scene.add_text(10, 30, text, 20)
    assert scene.to_png() == blank_png()


@pytest.mark.parametrize("text", [NO_FACE_HAS * 3, "\x00\x07\x1b\n\t\x01", "a\U0010FFFFb"])
def test_characters_no_face_has_draw_the_missing_glyph_box(text):
    scene = core.Scene(120, 40)
    scene.add_text(10, 30, text, 20)
    pixels = decode_png(scene.to_png())
    assert (pixels[..., 0] < 128).sum() > 100


@pytest.mark.parametrize("call", [
    lambda scene: scene.add_text(0, 10, "a\ud800b", 10),
    lambda scene: scene.add_text(0, 10, "ab", 10, font="\udfff"),
    lambda scene: scene.missing_glyphs("\ud800"),
])
def test_lone_surrogates_are_refused_at_conversion(call):
    scene = core.Scene(120, 40)
    with pytest.raises(UnicodeEncodeError, match="surrogates not allowed"):
        call(scene)
    assert scene.to_png() == blank_png()


@pytest.mark.parametrize("call, message", [
    (lambda s: s.add_text("0", 0, "a", 10), "argument 'x': must be real number, not str"),
    (lambda s: s.add_text(0, 0, b"a", 10), "argument 'text': 'bytes' object is not an instance of 'str'"),
    (lambda s: s.add_text(0, 0, "a", None), "argument 'size': must be real number, not NoneType"),
    (lambda s: s.add_text(0, 0, "a", 10, [0, 0, 0, 255]), "argument 'color': 'list' object is not an instance of 'tuple'"),
    (lambda s: s.add_text(0, 0, "a", 10, font=None), "argument 'font': 'None' is not an instance of 'str'"),
    (lambda s: s.measure_text(5, 10), "argument 'text': 'int' object is not an instance of 'str'"),
    (lambda s: s.font_vmetrics("10"), "argument 'size': must be real number, not str"),
    (lambda s: s.text_decorations(10, 1), "argument 'font': 'int' object is not an instance of 'str'"),
    (lambda s: s.missing_glyphs(["a"]), "argument 'text': 'list' object is not an instance of 'str'"),
    (lambda s: s.add_text(0, 0, "a"), "Scene.add_text() missing 1 required positional argument: 'size'"),
    (lambda s: s.measure_text("a", 1, "body", 2), "Scene.measure_text() takes from 2 to 3 positional arguments but 4 were given"),
])
def test_argument_errors(call, message):
    scene = core.Scene(120, 40)
    with pytest.raises(TypeError) as raised:
        call(scene)
    assert str(raised.value) == message
    assert scene.to_png() == blank_png()


def test_color_out_of_range():
    with pytest.raises(OverflowError):
        core.Scene(1, 1).add_text(0, 0, "a", 10, (0, 0, 0, 256))


def ink_box(pixels, channel=0):
    """The bounding box (x0, y0, x1, y1), in pixels, of the pixels darker than mid grey."""
    ys, xs = np.nonzero(pixels[..., channel] < 128)
    return xs.min(), ys.min(), xs.max() + 1, ys.max() + 1


# The glyph I of each format, its font file and units per em: a plain bar whose ink is its
# outline's bounding box.
OUTLINES = [("body", "LiberationSans-Regular.ttf", "I"),  # TrueType (quadratic) outlines
            ("math", "FiraMath-Regular.otf", "I")]  # CFF (cubic) outlines


@pytest.mark.parametrize("font, file, glyph", OUTLINES)
def test_glyph_outlines_are_drawn_in_the_y_down_page(font, file, glyph):
    reference = TTFont(FONTS / file)
    pen = BoundsPen(reference.getGlyphSet())
    reference.getGlyphSet()[reference.getBestCmap()[ord(glyph)]].draw(pen)
    x_min, y_min, x_max, y_max = pen.bounds
    size, x, y, dpi = 100, 20.0, 110.0, 144
    per_unit = size / reference["head"].unitsPerEm * dpi / 72
    scene = core.Scene(160, 140)
    scene.add_text(x, y, glyph, size, font=font)
    box = ink_box(decode_png(scene.to_png(dpi=dpi)))
    expected = (x * 2 + x_min * per_unit, y * 2 - y_max * per_unit,
                x * 2 + x_max * per_unit, y * 2 - y_min * per_unit)
    assert np.allclose(box, expected, atol=1.0), (box, expected)


@pytest.mark.parametrize("base", ["B", "x"])
def test_combining_marks_sit_just_above_their_base(base):
    # The face positions U+0302 and U+0301 with vertical offsets that differ for capitals and
    # small letters; drawn the wrong way up, the circumflex would cut into the B and the acute
    # float an x-height above the x.
    def dark_rows(text):
        scene = core.Scene(60, 60)
        scene.add_text(10, 50, text, 40)
        return decode_png(scene.to_png(dpi=72))[..., 0] < 128

    plain = dark_rows(base)
    for mark in ("\u0302", "\u0301"):
        marked = dark_rows(base + mark)
        mark_rows = np.nonzero((marked & ~plain).any(axis=1))[0]
        base_top = np.nonzero(plain.any(axis=1))[0].min()
        assert mark_rows.max() < base_top
        assert base_top - mark_rows.max() < 6  # points: a tenth of the em or so


@pytest.mark.parametrize("size, x, inked_rows", [
    # The left stem of an H ten million points tall covers the whole page above the baseline.
    (1e7, -1e6, 30),
    # Glyphs far beyond the rasterizer's coordinate range, entirely right of the page.
    (1e38, 10, 0),
    (3e38, 10, 0),
])
def test_huge_glyphs_are_cut_to_the_page(size, x, inked_rows):
    scene = core.Scene(100, 50)
    scene.add_text(x, 30, "H", size)
    dark = decode_png(scene.to_png(dpi=72))[..., 0] < 128
    assert dark.all(axis=1).sum() == inked_rows
    assert dark.sum() == inked_rows * 100


def test_text_is_drawn_in_its_color_through_group_transform_and_clip():
    scene = core.Scene(200, 60)
    # The sixth stem of the Is spans x = 34.6 to 36.5 in the group; the clip ends at 35.5.
    scene.begin_group(2, 0, 0, 2, 0, 0, clip=(0, 0, 35.5, 30))
    scene.add_text(5, 25, "IIIIIIIII", 20, (200, 0, 0, 255))
    scene.end_group()
    pixels = decode_png(scene.to_png(dpi=72))
    x0, y0, x1, y1 = ink_box(pixels, channel=1)
    # Doubled by the transform: the first stem starts at 2 * (5 + 1.87) = 13.7 and the tops of
    # the Is (cap height 1409 units) stand 2 * 13.8 above the doubled baseline; the clip cuts at
    # 71.
    assert (x0, y0, y1) == (14, 22, 50)
    assert 70 <= x1 <= 71
    inked = pixels[pixels[..., 1] < 50]
    assert (inked[:, 0] >= 190).all()


def test_text_calls_take_the_scene_borrow():
    scene = busy_scene(core)
    error, _ = run_while(lambda: scene.to_png(dpi=300),
                                       lambda: scene.add_text(0, 10, "a", 10))
    assert error is not None and str(error) == "Already borrowed"
    # Measuring only reads the scene: it goes on beside renders for as long as it is tried.
    error, _ = run_while(lambda: scene.to_png(dpi=150), lambda: scene.measure_text("a", 10),
                         seconds=2)
    assert error is None


@needs_free_threading
def test_measuring_while_adding_text_fails_at_once():
    scene = core.Scene(10, 10)
    text = "Hamburgefonstiv " * 50_000

    def add():
        while True:
            try:
                return scene.add_text(0, 5, text, 10)
            except RuntimeError:
                continue

    error, _ = run_while(add, lambda: scene.font_vmetrics(10))
    assert error is not None and str(error) == "Already mutably borrowed"


def test_text_can_be_added_from_several_threads_to_several_scenes():
    labels = [f"{value:.2f} \u2102" for value in np.linspace(-5, 5, 200)]

    def fill(scene):
        for k, label in enumerate(labels):
            scene.add_text(5 + (k % 4) * 60, 12 + (k // 4) * 2, label, 8)

    reference = core.Scene(250, 120)
    fill(reference)
    scenes = [core.Scene(250, 120) for _ in range(4)]
    threads = [threading.Thread(target=fill, args=(scene,)) for scene in scenes]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    expected = reference.to_png()
    assert all(scene.to_png() == expected for scene in scenes)


# Texts mixing faces, and the same text laid out piece by piece with each piece's own face:
# the runs of add_text must land exactly where the pieces do. Fira Math (first in the chain) has
# U+2102; the symbol subset of DejaVu Sans, installed as "DejaVu Sans", has U+203D.
SPLITS = [
    ("A \u2102B", [("A ", "body"), ("\u2102", "math"), ("B", "body")]),
    ("  \u2102", [("  ", "body"), ("\u2102", "math")]),
    ("x\u203dy", [("x", "body"), ("\u203d", "dejavu"), ("y", "body")]),
    ("\u2102 \u2102x", [("\u2102 \u2102", "math"), ("x", "body")]),
]


@pytest.fixture(scope="module")
def split_renders(tmp_path_factory):
    config = write_config(tmp_path_factory.mktemp("fallback"),
                          {"DejaVuSans-Symbols.ttf": "DejaVuSans-Symbols.ttf"})
    return run_with_config(config, f"""
        import base64
        def face(name):
            # "dejavu" is the body face while the preferred list names DejaVu Sans only.
            core.set_sans_serif(["DejaVu Sans"] if name == "dejavu" else ["Nowhere"])
            return "math" if name == "math" else "body"

        found = []
        for text, pieces in {SPLITS!r}:
            whole, laid = core.Scene(140, 40), core.Scene(140, 40)
            face("body")
            whole.add_text(10.25, 28, text, 24)
            x = 10.25
            for piece, name in pieces:
                selector = face(name)
                laid.add_text(x, 28, piece, 24, font=selector)
                x += laid.measure_text(piece, 24, selector)
            found.append([base64.b64encode(s.to_png(dpi=144)).decode() for s in (whole, laid)])
        report(found)
    """)


@pytest.mark.parametrize("case", range(len(SPLITS)))
def test_fallback_runs_continue_where_the_previous_run_ends(split_renders, case):
    import base64

    whole, laid = (decode_png(base64.b64decode(png)).astype(int) for png in split_renders[case])
    assert (whole[..., 0] < 128).sum() > 50
    # Positions agree to float rounding: at most a faint difference on an anti-aliased edge
    # (a glyph misplaced by a tenth of a pixel changes edge pixels by far more).
    assert np.abs(whole - laid).max() <= 4


def test_a_glyph_far_larger_than_the_page_costs_only_what_shows(embedded_faces):
    """Found by the call fuzzer: glyphs a trillion pixels tall over a page one pixel wide were
    flattened whole in every one of its 13,000 bands, which took minutes; beside the page's
    columns a curve is now a chord. The glyphs lie right of the column, so it stays white."""
    scene = core.Scene(0, 300)
    scene.add_text(-1.0, 0.0, "$\\frac{a}{b}$", 1e9)
    pixels = decode_png(scene.to_png(dpi=1e5))
    assert pixels.shape == (416667, 1, 4) and (pixels == 255).all()


@skip_if_sanitized
@pytest.mark.parametrize("call, callee", [
    ("k.Scene(10, 10).measure_text('a' * 100_000_000, 10)", "Scene.measure_text"),
    ("k.Scene(10, 10).add_text(0, 0, 'a' * 100_000_000, 10)", "Scene.add_text"),
])
def test_text_beyond_the_memory_available_says_what_ran_out(call, callee):
    # The allocation that fails has no message of its own; the call's error names the call, the
    # memory there was and what to do.
    assert re.fullmatch(rf"{callee} ran out of the \d+\.\d GB of memory available; pass it less "
                        r"data at a time, or free memory", outcome_under_cap(call, room=2**30))
