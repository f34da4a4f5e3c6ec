"""Gallery page of text: the body face in its four styles and the math face, labels that mix
Latin with characters only a fallback face has, the vertical metrics and decorations of a face,
and the resolved body face side by side with the embedded Liberation Sans.

    python examples/gallery_text.py out/gallery
"""

import pathlib

import _kestrine_core as core
from gallery_files import run_alone, write_pages

DPI = 144.0
INK = (40, 40, 48, 255)
MUTED = (120, 120, 132, 255)
GUIDE = (214, 96, 77, 255)
BACKGROUND = (255, 255, 255, 255)
SAMPLE = "Sphinx of black quartz, judge my vow 0123456789"
# A preferred list that names no installed family resolves to the embedded Liberation Sans.
EMBEDDED_ONLY = ["(embedded faces only)"]


def new_scene(width, height):
    scene = core.Scene(width, height)
    scene.add_path([(0, 0), (width, 0), (width, height), (0, height)], fill_color=BACKGROUND,
                   close=True)
    return scene


def hline(scene, x0, x1, y, color=GUIDE, width=0.5):
    scene.add_path([(x0, y), (x1, y)], stroke_color=color, stroke_width=width)


def styles():
    """Every body selector with the face it resolved to, then the math face."""
    scene = new_scene(560, 200)
    names = dict(core.resolved_font_variants())
    rows = [(selector, names[selector]) for selector in
            ("body", "body-bold", "body-italic", "body-bolditalic")]
    rows.append(("math", f"math font set \"{core.get_mathtext_fontset()}\""))
    for k, (selector, note) in enumerate(rows):
        y = 34 + 34 * k
        scene.add_text(16, y, SAMPLE, 14, INK, selector)
        scene.add_text(16, y + 12, f"{selector}: {note}", 7.5, MUTED)
    return scene


def fallback_labels():
    """Labels whose face lacks some characters: those come from the fallback chain, in runs
    placed end to end; a character no face has draws the face's missing-glyph box."""
    scene = new_scene(560, 170)
    labels = [
        "Field \u2102 and ring \u2124[x]: every run continues where the last one ends",
        "Tensor \u2297, direct sum \u2a01, \u2a00 and \u22c3 beside Latin text",
        "Caf\u00e9 \u00bd \u2192 \u221e  and, from no face at all: \u0378",
    ]
    y = 36
    for label in labels:
        scene.add_text(16, y, label, 13)
        missing = scene.missing_glyphs(label)
        note = "missing_glyphs: " + (", ".join(f"U+{ord(c):04X}" for c in missing) or "none")
        scene.add_text(16, y + 13, note, 7.5, MUTED)
        y += 44
    return scene


def metrics_and_decorations():
    """Ascent, baseline, descent and line gap of the body face, and its underline and
    strikeout, at one size."""
    scene = new_scene(560, 150)
    size, x, baseline = 40.0, 20.0, 78.0
    word = "Hxgy \u00c5 metrics"
    width = scene.measure_text(word, size)
    ascent, descent, line_gap = scene.font_vmetrics(size)
    underline, underline_width, strikeout, strikeout_width = scene.text_decorations(size)
    scene.add_text(x, baseline, word, size)
    for y in (baseline - ascent, baseline, baseline + descent, baseline + descent + line_gap):
        hline(scene, x - 8, x + width + 8, y)
    hline(scene, x, x + width, baseline + underline, INK, underline_width)
    hline(scene, x, x + width, baseline + strikeout, INK, strikeout_width)
    scene.add_text(x, 128, f"ascent {ascent:.2f}  descent {descent:.2f}  line gap {line_gap:.2f}"
                   f"  underline {underline:.2f} / {underline_width:.2f}  strikeout "
                   f"{strikeout:.2f} / {strikeout_width:.2f} (points at {size:g} pt)", 7.5, MUTED)
    return scene


def body_comparison():
    """The same text in the resolved body face and in the embedded Liberation Sans."""
    scene = new_scene(560, 250)
    resolved = core.resolved_font_name()
    families = core.get_sans_serif()
    columns = [(f"resolved: {resolved}", None), ("embedded: Liberation Sans", EMBEDDED_ONLY)]
    sample = "Quartz 0.125 \u2212 42%"
    for k, (heading, preferred) in enumerate(columns):
        x = 16 + 276 * k
        if preferred:
            core.set_sans_serif(preferred)
        try:
            scene.add_text(x, 24, heading, 10, INK, "body-bold")
            for row, size in enumerate((7, 9, 12, 16, 22)):
                y = 50 + 38 * row
                scene.add_text(x, y, sample, size)
                scene.add_text(x, y + 11, f"{size} pt, advance "
                               f"{scene.measure_text(sample, size):.2f}", 6.5, MUTED)
        finally:
            core.set_sans_serif(families)
    return scene


def figures(out_dir: pathlib.Path) -> list[tuple[str, str]]:
    pages = [
        ("The body face in its four styles and the math face, with what each resolved to",
         "text_styles.png", styles),
        ("Labels mixing Latin with characters only the fallback chain has",
         "text_fallback.png", fallback_labels),
        ("Vertical metrics (guides) and underline and strikeout of the body face",
         "text_metrics.png", metrics_and_decorations),
        ("The resolved body face beside the embedded Liberation Sans",
         "text_body_faces.png", body_comparison),
    ]
    return write_pages(out_dir, pages, DPI)


if __name__ == "__main__":
    run_alone(figures)
