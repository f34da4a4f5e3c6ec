"""Every glyph of every hostile colour font (hostile_color_fonts.py) drawn to PNG, SVG and PDF:
each call returns its image or raises an ordinary error. The fuzzer (fuzz_calls.py) draws the
same fonts at random; here each font's glyphs are drawn at once, tiny, at a reading size and far
larger than the page, in a child interpreter that reads a configuration of these fonts alone."""
import pytest

import font_config
import hostile_color_fonts

# Every character the fonts map, as labels: the Private Use Area ones and the emoji sequences;
# and each with a combining mark after it, which the shaper places from the glyphs' extents
# when the font has no mark positioning of its own.
LABELS = (hostile_color_fonts.CODE_POINTS + hostile_color_fonts.EMOJI_TEXTS
          + [code + "\u0651\u0301" for code in hostile_color_fonts.CODE_POINTS])

# (size in points, where the labels go): a grid of labels where they fit on the page (120 pt,
# 120 pixels), or all at one point where each is far larger than the page.
LAYOUTS = {
    "tiny": (0.5, "grid"),
    "reading": (20.0, "grid"),
    "huge": (3000.0, "overlaid"),
}

# The families whose glyphs must show their colours at a reading size (a palette red from
# COLRv0 or COLRv1, the moderate PNG of a CBDT glyph), so that the fonts are known to reach
# the colour renderer at all.
COLOURFUL = {"Hostile Colour intact", "Hostile Colour bitmaps"}

CHILD = """
import io
import numpy as np
from PIL import Image

family, labels, layouts = {family!r}, {labels!r}, {layouts!r}
core.set_sans_serif([family])
outcomes, colourful = {{}}, False
for layout, (size, placing) in layouts.items():
    scene = core.Scene(120, 120)
    for k, label in enumerate(labels):
        x, y = (8 + 22 * (k % 5), 22 + 22 * (k // 5)) if placing == "grid" else (-1000, 1500)
        scene.add_text(x, y, label, size, (20, 40, 60, 255))
    for output, magic, options in [("to_png", b"\\x89PNG", {{"dpi": 72.0}}), ("to_svg", "<?xml", {{}}),
                                   ("to_pdf", b"%PDF", {{}})]:
        try:
            image = getattr(scene, output)(**options)
        except (TypeError, ValueError, OverflowError, MemoryError, RuntimeError) as error:
            outcomes[f"{{layout}} {{output}}"] = type(error).__name__
            continue
        outcomes[f"{{layout}} {{output}}"] = "image" if image[:len(magic)] == magic else repr(image[:20])
        if output == "to_png" and layout == "reading":
            pixels = np.asarray(Image.open(io.BytesIO(image)).convert("RGB")).astype(int)
            colourful = bool((pixels.max(axis=2) - pixels.min(axis=2) > 100).any())
report([core.resolved_font_name(), outcomes, colourful])
"""


@pytest.fixture(scope="module")
def config(tmp_path_factory):
    files = hostile_color_fonts.font_files()
    fonts = {f"colour{k}.ttf": data for k, data in enumerate(files.values())}
    return font_config.write_config(tmp_path_factory.mktemp("hostile-colour"), fonts)


@pytest.mark.parametrize("family", hostile_color_fonts.FONTS)
def test_every_glyph_is_drawn_or_refused(config, family):
    code = CHILD.format(family=family, labels=LABELS, layouts=LAYOUTS)
    # A crash or an error that is not ordinary fails inside run_with_config.
    resolved, outcomes, colourful = font_config.run_with_config(config, code, timeout=600)
    assert resolved == family  # the hostile face itself, not a fallback
    ordinary = {"image", "TypeError", "ValueError", "OverflowError", "MemoryError", "RuntimeError"}
    assert len(outcomes) == 3 * len(LAYOUTS) and set(outcomes.values()) <= ordinary, outcomes
    if family in COLOURFUL:
        assert colourful
