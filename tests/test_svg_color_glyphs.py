"""Colour glyphs in SVG: each glyph's paint written as vector shapes (clip paths, gradients,
masks, blend modes) or as its PNG image, and the label's characters kept as text. librsvg and
Chromium must draw each document as our PNG shows it, and the text must read as the label.

The labels use the test font of color_fonts.py and a few more glyphs of the same kinds of
paint (the composites that only the SVG writer rewrites), in a child interpreter whose font
configuration holds two fonts: the COLR glyphs, and the CBDT glyph apart, because librsvg draws
no outline glyph at all from a font that has a bitmap strike.
"""
import base64
import collections
import io
import re
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest
from PIL import Image

import color_fonts as cf
from color_fonts import Clip, Composite, Glyph, Layers, Line, Radial, Solid, Stop
from font_config import renamed_font, run_with_config, write_config
from outside_readers import chromium_pixels, nearest_difference, rsvg_pixels

DPI = 144
SIZE = 48          # points per em
MARGIN = 12        # points around a label
# Headless Chromium shows a window less than 144 CSS pixels tall only in part (87 of them go to
# its frame), so every page is at least 160 (120 pt) tall.
SHORTEST_PAGE = 120
SVG = "{http://www.w3.org/2000/svg}"
XLINK_HREF = "{http://www.w3.org/1999/xlink}href"
BLUE_INK = (20, 40, 160, 255)
BITMAP_FAMILY = "Kestrine Bitmap Test"

# Composites that the SVG writer draws by rewriting the layer beneath (the other Porter-Duff
# operators, a non-separable blend mode), and a radial gradient whose start circle lies
# outside its end circle, over the grey panel as in color_fonts.py.
MORE_GLYPHS = [
    Glyph("dest_in", "\ue020", 1000, "fallback", paint=Layers((
        Clip("panel", Solid(6)),
        Composite("dest_in", Clip("squareB", Solid(2, 0.5)), Clip("squareA", Solid(0)))))),
    Glyph("src_out", "\ue021", 1000, "fallback", paint=Layers((
        Clip("panel", Solid(6)),
        Composite("src_out", Clip("squareB", Solid(2)), Clip("squareA", Solid(5)))))),
    Glyph("dest_over", "\ue022", 1000, "fallback", paint=Layers((
        Clip("panel", Solid(6)),
        Composite("dest_over", Clip("squareB", Solid(4)), Clip("squareA", Solid(5)))))),
    Glyph("src", "\ue023", 1000, "fallback", paint=Layers((
        Clip("panel", Solid(6)),
        Composite("src", Clip("squareB", Solid(4)), Clip("squareA", Solid(0)))))),
    Glyph("hue", "\ue024", 1000, "fallback", paint=Layers((
        Clip("panel", Solid(6)),
        Composite("hsl_hue", Clip("squareB", Solid(4)), Clip("squareA", Solid(3)))))),
    Glyph("radial_cone", "\ue025", 1000, "fallback", paint=Clip("panel", Radial(
        (250, 400), 50, (600, 400), 200, Line("pad", (Stop(0, 3), Stop(0.5, 0), Stop(1, 7)))))),
]
COLR_GLYPHS = [glyph for glyph in cf.GLYPHS if glyph.bitmap is None] + MORE_GLYPHS
BY_NAME = {glyph.name: glyph for glyph in COLR_GLYPHS} | {"bitmap": cf.BY_NAME["bitmap"]}

# case -> (glyph names of the label, text colour)
CASES = {
    "layered": (["layered"], BLUE_INK),
    "layered, text alpha": (["layered"], (20, 40, 160, 128)),
    "linear pad": (["linear_pad"], BLUE_INK),
    "linear repeat": (["linear_repeat"], BLUE_INK),
    "linear reflect, translucent text colour stop": (["linear_reflect"], (200, 120, 0, 255)),
    "radial pad": (["radial_pad"], BLUE_INK),
    "radial reflect": (["radial_reflect"], BLUE_INK),
    "radial cone": (["radial_cone"], BLUE_INK),
    "sweep pad": (["sweep_pad"], BLUE_INK),
    "sweep repeat": (["sweep_repeat"], BLUE_INK),
    "transformed": (["transformed"], BLUE_INK),
    "clip box": (["clip_box"], BLUE_INK),
    "nested clip": (["nested_clip"], (200, 120, 0, 255)),
    "src_in": (["src_in"], BLUE_INK),
    "dest_in": (["dest_in"], BLUE_INK),
    "src_out": (["src_out"], BLUE_INK),
    "dest_out": (["dest_out"], BLUE_INK),
    "dest_over": (["dest_over"], BLUE_INK),
    "src": (["src"], BLUE_INK),
    "multiply": (["multiply"], BLUE_INK),
    "hue": (["hue"], BLUE_INK),
    "bitmap": (["bitmap"], BLUE_INK),
    "bitmap, text alpha": (["bitmap"], (20, 40, 160, 128)),
    "plain letters around colour glyphs": (["plain", "layered", "plain", "linear_pad", "plain"],
                                           (200, 120, 0, 255)),
}


def whole_tiles(points):
    """`points` rounded up to a multiple of 12: whole CSS pixels for Chromium (3 pt = 4 px) and
    whole tiles of 8 pixels at 144 dpi (4 pt)."""
    return int(-(-points // 12) * 12)


def page_of(case):
    names, _ = CASES[case]
    width = sum(BY_NAME[name].advance for name in names) * SIZE / cf.UPEM + 2 * MARGIN
    height = (cf.ASCENT - cf.DESCENT) * SIZE / cf.UPEM + 2 * MARGIN
    return whole_tiles(width), max(whole_tiles(height), SHORTEST_PAGE)


@pytest.fixture(scope="module")
def documents(tmp_path_factory):
    """{case: (SVG document, our PNG as an RGB array)}, drawn by one child interpreter."""
    bitmap_font = renamed_font(io.BytesIO(cf.build_font([cf.BY_NAME["bitmap"]])), BITMAP_FAMILY,
                               "Regular", "KestrineBitmapTest-Regular")
    config = write_config(tmp_path_factory.mktemp("svg-colour"), {
        "KestrineColour.ttf": cf.build_font(COLR_GLYPHS), "KestrineBitmap.ttf": bitmap_font})
    labels = {case: {"text": "".join(BY_NAME[name].char for name in names), "color": ink,
                     "page": page_of(case),
                     "family": BITMAP_FAMILY if "bitmap" in names else cf.FAMILY}
              for case, (names, ink) in CASES.items()}
    found = run_with_config(config, f"""
        import base64
        found = {{}}
        for case, label in {labels!r}.items():
            core.set_sans_serif([label["family"]])
            assert core.resolved_font_name() == label["family"]
            scene = core.Scene(*label["page"])
            scene.add_text({MARGIN}, {MARGIN + cf.ASCENT * SIZE / cf.UPEM}, label["text"],
                           {SIZE}, tuple(label["color"]))
            found[case] = [scene.to_svg(dpi={DPI}),
                           base64.b64encode(scene.to_png(dpi={DPI})).decode()]
        report(found)
    """)
    return {case: (svg, np.asarray(Image.open(io.BytesIO(base64.b64decode(png))).convert("RGB"))
                   .astype(int)) for case, (svg, png) in found.items()}


@pytest.mark.parametrize("case", CASES)
def test_the_label_stays_text_and_every_reference_is_defined(documents, case):
    names, _ = CASES[case]
    document, _ = documents[case]
    root = ElementTree.fromstring(document)
    (text,) = root.iter(f"{SVG}text")
    assert "".join(text.itertext()) == "".join(BY_NAME[name].char for name in names)
    # The colour glyphs' characters, and only theirs, are drawn invisible.
    hidden = "".join(span.text for span in text.iter(f"{SVG}tspan")
                     if span.get("fill-opacity") == "0")
    assert hidden == "".join(BY_NAME[name].char for name in names if name != "plain")
    uses = list(root.iter(f"{SVG}use"))
    assert len(uses) == len(hidden)
    ids = collections.Counter(element.get("id") for element in root.iter() if element.get("id"))
    assert ids and max(ids.values()) == 1
    references = re.findall(r'url\(#([^)]+)\)', document)
    references += [use.get(XLINK_HREF)[1:] for use in uses]
    assert set(references) <= set(ids)


def by_librsvg(document, page, tmp_path):
    return rsvg_pixels(document, DPI, tmp_path)


def by_chromium(document, page, tmp_path):
    return chromium_pixels(document, DPI, page, tmp_path)


@pytest.mark.parametrize("reader", [by_librsvg, by_chromium], ids=["librsvg", "chromium"])
@pytest.mark.parametrize("case", CASES)
def test_readers_draw_the_colour_glyphs_as_our_png(documents, tmp_path, case, reader):
    document, ours = documents[case]
    theirs = reader(document, page_of(case), tmp_path)
    assert theirs.shape == ours.shape
    # The tolerance of test_export_agreement.py: edges anti-alias a little differently in each
    # reader, while a wrong colour, opacity or position over an area moves the mean of its
    # 8 x 8 pixel tile far beyond it.
    height, width = ours.shape[:2]
    tiles = nearest_difference(ours, theirs).reshape(height // 8, 8, width // 8, 8)
    tiles = tiles.mean(axis=(1, 3))
    assert tiles.max() < 12, np.unravel_index(tiles.argmax(), tiles.shape)
    # The glyphs have ink, so drawing nothing could not pass.
    assert (ours < 240).any(axis=2).mean() > 0.02
