"""Colour glyphs in the PDF output: labels of the colour test font (color_fonts.py, with a few
more glyphs for the compositing operators and gradients the PDF writer draws in ways of their
own) drawn to PDF and to PNG in a child interpreter whose font configuration holds that font.
Every PDF must pass qpdf's check and a strict pypdf parse, give back the label's characters to
pdftotext and pypdf, and look like our PNG when poppler and mupdf draw it, within the
tolerance of test_export_agreement.py."""
import base64
import math

import numpy as np
import pytest

import color_fonts as cf
from color_fonts import (FOREGROUND, Clip, Composite, Glyph, Layers, Line, Radial, Solid, Stop,
                         Sweep, Transform)
from font_config import run_with_config, write_config
from outside_readers import mutool, nearest_difference, pdftoppm
from pictures import decode_png
from test_pdf import checked, extracted

DPI = 144
MARGIN = 10  # points around a label
BLUE_INK = (20, 40, 160, 255)
AMBER_INK = (200, 120, 0, 255)

# Operators the writer draws from the two layers taken apart, a blend mode, gradients whose alpha
# varies along a repeating or reflecting line (drawn under a luminosity mask), and an operator
# inside a clip and a transform of its layer rather than in a group of its own.
EXTRA_GLYPHS = [
    Glyph(name, chr(0xE010 + k), 1000, "fallback", paint=Layers((
        Clip("panel", Solid(6)),
        Composite(name, Clip("squareB", Solid(4)), Clip("squareA", Solid(5))))))
    for k, name in enumerate(["dest_in", "src_out", "dest_over", "src", "clear", "screen"])
] + [
    Glyph("radial_repeat", "\ue016", 1000, "fallback", paint=Clip("panel", Radial(
        (460, 440), 40, (500, 400), 240, Line("repeat", (Stop(0, 3), Stop(1, 7, 0.5)))))),
    Glyph("sweep_reflect", "\ue017", 1000, "fallback", paint=Clip("panel", Sweep(
        (500, 400), 45, 225, Line("reflect", (Stop(0, 0), Stop(1, FOREGROUND, 0.25)))))),
    Glyph("clipped_dest_in", "\ue018", 1000, "fallback", paint=Clip("panel", Transform(
        (0.75, 0, 0, 0.75, 125, 100),
        Composite("dest_in", Clip("squareB", Solid(4, 0.5)), Clip("squareA", Solid(1)))))),
]
GLYPHS = cf.GLYPHS + EXTRA_GLYPHS
BY_NAME = {glyph.name: glyph for glyph in GLYPHS}

# name -> (glyph names of the label, size in points, text colour, rotation in degrees)
CASES = {
    "layered beside plain letters": (["plain", "layered", "plain"], 40, BLUE_INK, 0),
    "layered, text alpha": (["layered", "plain"], 40, (20, 40, 160, 128), 0),
    "linear, text alpha": (["linear_pad", "linear_repeat"], 40, (20, 40, 160, 96), 0),
    "linear reflect": (["linear_reflect"], 40, AMBER_INK, 0),
    "radial": (["radial_pad", "radial_reflect", "radial_repeat"], 40, BLUE_INK, 0),
    # mupdf samples a function-based shading on a grid and interpolates between the samples,
    # which smears a sweep's jumps over a grid cell: at this size that stays within the
    # tolerance, where poppler evaluates every pixel.
    "sweep": (["sweep_pad", "sweep_repeat", "sweep_reflect"], 40, AMBER_INK, 0),
    "transforms and clips": (["transformed", "clip_box", "nested_clip"], 40, AMBER_INK, 0),
    "composites": (["src_in", "multiply", "dest_out", "dest_in", "src_out", "dest_over", "src",
                    "clear", "screen", "clipped_dest_in"], 30, BLUE_INK, 0),
    # 50 points at 144 dpi is the strike's 100 pixels per em: every image pixel one of ours.
    "bitmap": (["bitmap", "plain"], 50, BLUE_INK, 0),
    "rotated label": (["layered", "linear_pad", "radial_pad"], 60, BLUE_INK, -30),
}


def label(case):
    """The label's text, page size, text origin and group transform (about the page centre)."""
    names, size, _, degrees = CASES[case]
    width = sum(BY_NAME[name].advance for name in names) * size / cf.UPEM + 2 * MARGIN
    height = size + 2 * MARGIN
    side = math.hypot(width, height) if degrees else 0
    page = (math.ceil(max(width, side)), math.ceil(max(height, side)))
    origin = ((page[0] - width) / 2 + MARGIN, (page[1] - height) / 2 + MARGIN + 0.8 * size)
    t = math.radians(degrees)
    a, b, c, d = math.cos(t), math.sin(t), -math.sin(t), math.cos(t)
    cx, cy = page[0] / 2, page[1] / 2
    group = (a, b, c, d, cx - a * cx - c * cy, cy - b * cx - d * cy)
    return "".join(BY_NAME[name].char for name in names), page, origin, group


@pytest.fixture(scope="module")
def documents(tmp_path_factory):
    """{case: (PDF, PNG)} drawn by one child interpreter with only the test font installed."""
    labels = {case: label(case) + (CASES[case][1], CASES[case][2]) for case in CASES}
    config = write_config(tmp_path_factory.mktemp("colour"),
                          {"KestrineColour.ttf": cf.build_font(GLYPHS)})
    found = run_with_config(config, f"""
        import base64
        core.set_sans_serif([{cf.FAMILY!r}])
        found = {{}}
        for case, (text, page, origin, group, size, ink) in {labels!r}.items():
            scene = core.Scene(*page)
            scene.begin_group(*group)
            scene.add_text(*origin, text, size, ink)
            scene.end_group()
            found[case] = [base64.b64encode(scene.to_pdf(dpi={DPI})).decode(),
                           base64.b64encode(scene.to_png(dpi={DPI})).decode()]
        report(found)
        """)
    return {case: tuple(base64.b64decode(data) for data in pair) for case, pair in found.items()}


@pytest.mark.parametrize("case", CASES)
def test_colour_glyphs_in_pdf_look_like_our_png_and_keep_their_text(documents, case):
    pdf, png = documents[case]
    reader = checked(pdf)
    # The glyphs stay in the text, invisible where their paint is drawn over them.
    assert b"3 Tr" in reader.pages[0].get_contents().get_data()
    text = label(case)[0]
    assert extracted(pdf) == (text, text)
    ours = decode_png(png)[..., :3].astype(int)
    height, width = ours.shape[:2]
    for draw in (pdftoppm, mutool):
        theirs = draw(pdf, DPI)
        assert theirs.shape == ours.shape, draw.__name__
        # As in test_export_agreement: anti-aliasing differs a little per reader; a wrong colour,
        # opacity or place over an area moves the mean of its 8 x 8 pixel tile far more.
        near = nearest_difference(ours, theirs)[:height // 8 * 8, :width // 8 * 8]
        tiles = near.reshape(height // 8, 8, width // 8, 8).mean(axis=(1, 3))
        assert tiles.max() < 12, (draw.__name__, np.unravel_index(tiles.argmax(), tiles.shape))
