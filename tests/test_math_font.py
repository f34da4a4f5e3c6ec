"""Which face and code point draws each character of math, and the glyph boxes it gives,
against the embedded faces read with fontTools. The body face is the embedded Liberation Sans
(the preferred list names no installed family)."""
import pytest

import _kestrine_core as core
import math_reference as ref

pytestmark = pytest.mark.usefixtures("embedded_faces")

SIZE = 10.0
NO_FACE_HAS = "\u0378"


def measure(text, fontset, size=SIZE, font="body"):
    core.set_mathtext_fontset(fontset)
    return core.Scene(10, 10).measure_math(text, size, font)


def math_glyph(fontset, char):
    """The math face that has `char`: the primary one, else STIX Two Math in the sans set."""
    primary = ref.math_face(fontset)
    return primary if primary.has(char) else ref.stix()


LIB, LIB_I, LIB_B, LIB_BI = "Regular", "Italic", "Bold", "BoldItalic"

# (font set, label, selector, where the glyph comes from, the code point asked for). Where:
# a Liberation Sans style, "symbols" (the DejaVu subset) or "math" (a math face).
CASES = [
    # Letters of the default style: the italic body face, capital Greek upright.
    ("sans", "$x$", "body", LIB_I, "x"),
    ("sans", "$h$", "body", LIB_I, "h"),
    ("sans", r"$\Gamma$", "body", LIB, "\u0393"),
    ("sans", r"$\alpha$", "body", LIB_I, "\u03b1"),
    ("sans", "$x$", "body-bold", LIB_BI, "x"),
    # Explicit styles.
    ("sans", r"$\mathrm{x}$", "body", LIB, "x"),
    ("sans", r"$\mathrm{x}$", "body-italic", LIB_I, "x"),
    ("sans", r"$\mathbf{x}$", "body", LIB_B, "x"),
    ("sans", r"$\mathbfit{x}$", "body", LIB_BI, "x"),
    ("sans", r"$\mathbfit{1}$", "body", LIB_B, "1"),
    ("sans", r"$\mathbf{\Gamma}$", "body", LIB_B, "\u0393"),
    # Digits and text symbols come upright from the body face.
    ("sans", "$1$", "body", LIB, "1"),
    ("sans", "$=$", "body", LIB, "="),
    ("sans", r"$\to$", "body", LIB, "\u2192"),
    # What the body face lacks comes from the symbol face, styled alphabets from the math faces.
    ("sans", r"$\otimes$", "body", "symbols", "\u2297"),
    ("sans", r"$\aleph$", "body", "symbols", "\u2135"),
    ("sans", r"$\mathbb{R}$", "body", "math", "\u211d"),
    ("sans", r"$\mathbb{A}$", "body", "math", "\U0001d538"),
    ("sans", r"$\mathbb{1}$", "body", "math", "\U0001d7d9"),
    ("sans", r"$\mathcal{B}$", "body", "math", "\u212c"),
    ("sans", r"$\mathfrak{1}$", "body", "math", "1"),
    ("sans", r"$\mathsf{1}$", "body", "math", "\U0001d7e3"),
    # The stix set takes every character from STIX Two Math, mapped into its alphabet.
    ("stix", "$x$", "body", "math", "\U0001d465"),
    ("stix", "$h$", "body", "math", "\u210e"),
    ("stix", r"$\alpha$", "body", "math", "\U0001d6fc"),
    ("stix", r"$\Gamma$", "body", "math", "\u0393"),
    ("stix", r"$\mathrm{x}$", "body", "math", "x"),
    ("stix", r"$\mathcal{1}$", "body", "math", "1"),
    ("stix", r"$\mathbfit{1}$", "body", "math", "1"),
    ("stix", "$1$", "body-bold", "math", "1"),
]


@pytest.mark.parametrize("fontset, label, selector, where, char", CASES)
def test_glyph_boxes(fontset, label, selector, where, char):
    if where == "math":
        face = math_glyph(fontset, char)
    elif where == "symbols":
        face = ref.symbols()
    else:
        face = ref.liberation(where)
    expected = face.glyph_metrics(face.name(char), SIZE)
    assert measure(label, fontset, font=selector) == pytest.approx(expected, abs=1e-5)


def test_a_character_no_face_has_is_the_missing_glyph_of_the_primary_face():
    for fontset in ("sans", "stix"):
        face = ref.math_face(fontset)
        expected = face.glyph_metrics(".notdef", SIZE)
        assert measure(f"${NO_FACE_HAS}$", fontset) == pytest.approx(expected, abs=1e-5)


def scripted_width(nucleus_face, nucleus, italic, fontset="sans"):
    """Width of nucleus^1 in the sans set: the superscript (a body digit at script size) starts
    after the nucleus's advance and italic correction; no kerning outside the math face."""
    script, _ = ref.script_sizes(fontset, SIZE)
    one = ref.liberation().advance("one", script)
    return (nucleus_face.advance(nucleus_face.name(nucleus), SIZE) + italic + one
            + ref.fira().constant("SpaceAfterScript", SIZE))


@pytest.mark.parametrize("style, face, italic", [
    ("", ref.liberation(LIB_I), True),
    (r"\mathit", ref.liberation(LIB_I), True),
    (r"\mathrm", ref.liberation(), False),
])
def test_body_italic_correction_is_the_overhang_of_the_ink(style, face, italic):
    name = face.name("f")
    overhang = max(face.box(name, SIZE)[2] - face.advance(name, SIZE), 0.0) if italic else 0.0
    assert overhang > 0 or not italic
    width = measure(f"${style}{{f}}^1$", "sans")[0]
    assert width == pytest.approx(scripted_width(face, "f", overhang), abs=1e-4)


def test_math_face_italic_correction_comes_from_the_math_table():
    stix = ref.stix()
    name = stix.name("\U0001d453")  # math italic f
    script, _ = ref.script_sizes("stix", SIZE)
    one = stix.name("1")
    shift = max(stix.constant("SuperscriptShiftUp", SIZE),
                stix.glyph_metrics(name, SIZE)[1] - stix.constant("SuperscriptBaselineDropMax", SIZE),
                stix.glyph_metrics(one, script)[2] + stix.constant("SuperscriptBottomMin", SIZE))
    expected = (stix.advance(name, SIZE) + stix.italic(name, SIZE)
                + stix.kern(name, "TopRight", shift, SIZE) + stix.kern(one, "BottomLeft", shift, script)
                + stix.advance(one, script) + stix.constant("SpaceAfterScript", SIZE))
    assert stix.italic(name, SIZE) > 0
    assert measure("$f^1$", "stix")[0] == pytest.approx(expected, abs=1e-4)


def delimiter_box(face, name, size, axis):
    x_min, y_min, x_max, y_max = face.box(name, size)
    dy = (y_min + y_max) / 2 - axis
    return face.advance(name, size), max(y_max - dy, 0.0), max(dy - y_min, 0.0)


@pytest.mark.parametrize("fontset", ["sans", "stix"])
def test_size_variants_first_tall_enough_else_the_largest(fontset):
    face = ref.math_face(fontset)
    axis = face.constant("AxisHeight", SIZE)
    gap = 0.05 * SIZE
    paren = face.name("(")
    variants = face.vertical_variants(paren)
    # Around nothing the target is twice the axis height: the base glyph, and the gap after it.
    assert variants[0][0] == paren
    width, height, depth = delimiter_box(face, paren, SIZE, axis)
    assert measure(r"$\left(\right.$", fontset) == pytest.approx((width + gap, height, depth),
                                                                 abs=1e-4)
    # Around a column taller than every variant: the largest one, at the left of the content.
    column = r"\begin{matrix}" + r"\\".join("x" * 40) + r"\end{matrix}"
    tall = measure(r"$\left(" + column + r"\right.$", fontset)
    content = measure("$" + column + "$", fontset)
    largest = variants[-1][0]
    assert tall[0] == pytest.approx(face.advance(largest, SIZE) + gap + content[0], abs=1e-3)
    assert face.advance(largest, SIZE) != face.advance(paren, SIZE)
