"""Box constructions of the math typesetter: spacing, scripts, limits, fractions, radicals,
delimiters, large operators, accents, matrices and colour, against the MATH tables of the
embedded faces read with fontTools. Single glyph boxes are checked in test_math_font.py; here
they are taken from measure_math and combined by the rules of the constructions."""
import numpy as np
import pytest

import _kestrine_core as core
import math_reference as ref
from pictures import decode_png

pytestmark = pytest.mark.usefixtures("embedded_faces")

SIZE = 10.0
FONTSETS = ["sans", "stix"]


def measure(text, fontset="sans", size=SIZE):
    core.set_mathtext_fontset(fontset)
    return core.Scene(10, 10).measure_math(text, size)


def c(fontset, name, size=SIZE):
    return ref.math_face(fontset).constant(name, size)


MU = SIZE / 18


@pytest.mark.parametrize("label, atoms, mu", [
    ("$a+b$", ["a", "+", "b"], 8),              # medium spaces around a binary operator
    ("$a=b$", ["a", "=", "b"], 10),             # thick spaces around a relation
    ("$-a$", ["-", "a"], 0),                    # a leading minus is ordinary
    ("$a=-b$", ["a", "=", "-", "b"], 10),       # and so is one after a relation
    ("$a,b$", ["a", ",", "b"], 3),              # thin space after punctuation
    ("$(a)$", ["(", "a", ")"], 0),
    (r"$\sin x$", [r"\sin", "x"], 3),           # thin space after an operator
    (r"$a\quad=b$", ["a", r"\quad", "=", "b"], 5),  # nothing after an explicit space
    (r"$a\!b$", ["a", r"\!", "b"], 0),
])
def test_spacing_between_atoms(label, atoms, mu):
    for fontset in FONTSETS:
        widths = sum(measure(f"${atom}$", fontset)[0] for atom in atoms)
        assert measure(label, fontset)[0] == pytest.approx(widths + mu * MU, abs=1e-4)


def test_no_spacing_in_scripts():
    # Inside a fraction the parts are a level down: a+b is set without spaces.
    script, _ = ref.script_sizes("sans", SIZE)
    parts = sum(measure(f"${atom}$", size=script)[0] for atom in "a+b")
    assert measure(r"$\frac{a+b}{1}$")[0] == pytest.approx(parts + 0.24 * SIZE, abs=1e-4)


def glyph(fontset, char, size):
    """(name, face) of a character in the stix set's math face (where kerning applies)."""
    face = ref.math_face(fontset)
    return face, face.name(char)


def scripted(fontset, nucleus, sup, sub, size=SIZE):
    """The expected (width, height, depth) of nucleus^sup_sub in the stix set (all characters
    from STIX Two Math, kerned), from the MATH constants."""
    face = ref.math_face(fontset)
    script, _ = ref.script_sizes(fontset, size)
    n = face.name(nucleus)
    nw, nh, nd = face.glyph_metrics(n, size)
    italic = face.italic(n, size)
    k = lambda name, corner, height, at: face.kern(name, corner, height, at)
    con = lambda name: face.constant(name, size)
    height, depth, width = nh, nd, nw
    if sup and sub:
        p, b = face.name(sup), face.name(sub)
        pw, ph, pd = face.glyph_metrics(p, script)
        bw, bh, bd = face.glyph_metrics(b, script)
        down = max(con("SubscriptShiftDown"), nd + con("SubscriptBaselineDropMin"))
        up = max(con("SuperscriptShiftUp"), nh - con("SuperscriptBaselineDropMax"), pd + con("SuperscriptBottomMin"))
        gap = (up - pd) - (bh - down)
        if gap < con("SubSuperscriptGapMin"):
            down += con("SubSuperscriptGapMin") - gap
            d = con("SuperscriptBottomMaxWithSubscript") - (up - pd)
            if d > 0:
                up, down = up + d, down - d
        xp = nw + italic + k(n, "TopRight", up, size) + k(p, "BottomLeft", up, script)
        xb = nw + k(n, "BottomRight", -down, size) + k(b, "TopLeft", -down, script)
        return (max(xp + pw, xb + bw) + con("SpaceAfterScript"), max(nh, up + ph),
                max(nd, down + bd))
    if sub:
        b = face.name(sub)
        bw, bh, bd = face.glyph_metrics(b, script)
        down = max(con("SubscriptShiftDown"), nd + con("SubscriptBaselineDropMin"),
                   bh - con("SubscriptTopMax"))
        x = nw + k(n, "BottomRight", -down, size) + k(b, "TopLeft", -down, script)
        return x + bw + con("SpaceAfterScript"), nh, max(nd, down + bd)
    p = face.name(sup)
    pw, ph, pd = face.glyph_metrics(p, script)
    up = max(con("SuperscriptShiftUp"), nh - con("SuperscriptBaselineDropMax"), pd + con("SuperscriptBottomMin"))
    x = nw + italic + k(n, "TopRight", up, size) + k(p, "BottomLeft", up, script)
    return x + pw + con("SpaceAfterScript"), max(nh, up + ph), nd


MATH_ITALIC = {"x": "\U0001d465", "f": "\U0001d453", "P": "\U0001d443", "L": "\U0001d43f",
               "i": "\U0001d456", "j": "\U0001d457"}


@pytest.mark.parametrize("label, nucleus, sup, sub", [
    ("$x^2$", "x", "2", None),
    ("$x_2$", "x", None, "2"),
    ("$L^2$", "L", "2", None),       # kerned at the top right
    ("$P_j$", "P", None, "j"),       # kerned at the bottom right, a tall subscript
    ("$f^2_i$", "f", "2", "i"),
    ("$x^2_($", "x", "2", "("),      # a tall subscript moves down, then both rise
])
def test_scripts(label, nucleus, sup, sub):
    expected = scripted("stix", MATH_ITALIC[nucleus], sup and MATH_ITALIC.get(sup, sup),
                        sub and MATH_ITALIC.get(sub, sub))
    assert measure(label, "stix") == pytest.approx(expected, abs=1e-4)


def test_scripts_in_either_order_and_chained():
    for fontset in FONTSETS:
        assert measure("$x^2_i$", fontset) == measure("$x_i^2$", fontset)
        assert measure("$x^2_i$", fontset) == measure("$x^2 _i$", fontset)
        # A third sign scripts the scripted box: x^2^3 is {x^2}^3.
        assert measure("$x^2^3$", fontset) == measure("${x^2}^3$", fontset)
        # A script sign at the start has an empty nucleus.
        assert measure("$^2$", fontset)[0] > 0


def op_box(fontset, char, display, size=SIZE):
    face = ref.math_face(fontset)
    name = face.name(char)
    if display:
        name = face.vertical_variant(name, size, c(fontset, "DisplayOperatorMinHeight", size))
    _, y_min, _, y_max = face.box(name, size)
    dy = (y_min + y_max) / 2 - c(fontset, "AxisHeight", size)
    return name, (face.advance(name, size), max(y_max - dy, 0.0), max(dy - y_min, 0.0))


@pytest.mark.parametrize("fontset", FONTSETS)
def test_large_operators_centred_on_the_axis_and_enlarged_in_display(fontset):
    base, text_box = op_box(fontset, "\u2211", False)
    variant, display_box = op_box(fontset, "\u2211", True)
    assert variant != base
    assert measure(r"$\sum$", fontset) == pytest.approx(text_box, abs=1e-4)
    assert measure(r"$\displaystyle\sum$", fontset) == pytest.approx(display_box, abs=1e-4)
    # \textstyle leaves display mode for the atoms after it.
    assert measure(r"$\displaystyle\textstyle\sum$", fontset) == measure(r"$\sum$", fontset)


@pytest.mark.parametrize("fontset", FONTSETS)
def test_limits_above_and_below_in_display_mode(fontset):
    script, _ = ref.script_sizes(fontset, SIZE)
    _, (nw, nh, nd) = op_box(fontset, "\u2211", True)
    pw, ph, pd = measure("$n$", fontset, script)
    bw, bh, bd = measure("$i$", fontset, script)
    up = max(nh + c(fontset, "UpperLimitGapMin") + pd, nh + c(fontset, "UpperLimitBaselineRiseMin"))
    down = max(nd + c(fontset, "LowerLimitGapMin") + bh, nd + c(fontset, "LowerLimitBaselineDropMin"))
    expected = (max(nw, pw, bw), max(nh, up + ph), max(nd, down + bd))
    assert measure(r"$\displaystyle\sum_i^n$", fontset) == pytest.approx(expected, abs=1e-4)


@pytest.mark.parametrize("label, limits", [
    (r"$\sum_i^n$", False),                    # text style: beside
    (r"$\displaystyle\sum_i^n$", True),
    (r"$\displaystyle\sum\nolimits_i^n$", False),
    (r"$\sum\limits_i^n$", True),
    (r"$\displaystyle\int_i^n$", False),       # integrals keep them beside
    (r"$\displaystyle\int\limits_i^n$", True),
    (r"$\displaystyle\lim_i^n$", True),        # function names are operators
    (r"$x\limits_i^n$", True),
    (r"$\displaystyle x_i^n$", False),
])
def test_where_the_scripts_go(label, limits):
    nucleus = label.replace("_i^n", "").replace(r"\limits", "").replace(r"\nolimits", "")
    scripted_box = measure(label)
    nucleus_box = measure(nucleus)
    script, _ = ref.script_sizes("sans", SIZE)
    widest = max(nucleus_box[0], measure("$n$", size=script)[0])
    # Limits never widen the box beyond its widest part; scripts beside always do.
    assert (scripted_box[0] == pytest.approx(widest, abs=1e-4)) == limits


@pytest.mark.parametrize("fontset", FONTSETS)
def test_fractions_and_binomials(fontset):
    script, _ = ref.script_sizes(fontset, SIZE)
    a = c(fontset, "AxisHeight")
    uw, uh, ud = measure("$a$", fontset, script)
    dw, dh, dd = measure("$b$", fontset, script)
    t = c(fontset, "FractionRuleThickness") / 2
    u = max(c(fontset, "FractionNumeratorShiftUp"), ud + c(fontset, "FractionNumeratorGapMin") + a + t)
    v = max(c(fontset, "FractionDenominatorShiftDown"), dh + c(fontset, "FractionDenominatorGapMin") - a + t)
    frac = (max(uw, dw) + 0.24 * SIZE, u + uh, v + dd)
    for name in ("frac", "dfrac", "tfrac"):
        assert measure(rf"$\{name}{{a}}{{b}}$", fontset) == pytest.approx(frac, abs=1e-4)
    # A binomial has no rule (gaps of 0.05 em) and sits in parentheses.
    g = 0.05 * SIZE
    u = max(c(fontset, "FractionNumeratorShiftUp"), ud + g + a)
    v = max(c(fontset, "FractionDenominatorShiftDown"), dh + g - a)
    stack = (max(uw, dw) + 0.24 * SIZE, u + uh, v + dd)
    face = ref.math_face(fontset)
    target = 2 * max(stack[1] - a, stack[2] + a, 0)
    parens = [face.vertical_variant(face.name(p), SIZE, target) for p in "()"]
    width = sum(face.advance(p, SIZE) for p in parens) + 2 * g + stack[0]
    assert measure(r"$\binom{a}{b}$", fontset)[0] == pytest.approx(width, abs=1e-4)


@pytest.mark.parametrize("fontset", FONTSETS)
def test_radicals(fontset):
    face = ref.math_face(fontset)
    rw, rh, rd = measure("$x$", fontset)
    gap, t = c(fontset, "RadicalVerticalGap"), c(fontset, "RadicalRuleThickness")
    sign = face.vertical_variant(face.name("\u221a"), SIZE, rh + rd + gap + t)
    _, y_min, _, y_max = face.box(sign, SIZE)
    top = rh + gap + t
    root = (face.advance(sign, SIZE) + rw, top + c(fontset, "RadicalExtraAscender"),
            max(rd, (y_max - y_min) - top))
    assert measure(r"$\sqrt{x}$", fontset) == pytest.approx(root, abs=1e-4)
    # The index sits at script-script size in the crook; it widens the box, never heightens it.
    _, index_size = ref.script_sizes(fontset, SIZE)
    index_width = measure("$3$", fontset, index_size)[0]
    room = max(index_width + c(fontset, "RadicalKernBeforeDegree") + c(fontset, "RadicalKernAfterDegree"), 0)
    with_index = measure(r"$\sqrt[3]{x}$", fontset)
    assert with_index == pytest.approx((root[0] + room, root[1], root[2]), abs=1e-4)
    nested = with_index[1] + gap + t + c(fontset, "RadicalExtraAscender")
    assert measure(r"$\sqrt[3]{\sqrt[3]{x}}$", fontset)[1] == pytest.approx(nested, abs=1e-4)


@pytest.mark.parametrize("fontset", FONTSETS)
def test_delimiters_grow_symmetrically_about_the_axis(fontset):
    face = ref.math_face(fontset)
    a, g = c(fontset, "AxisHeight"), 0.05 * SIZE
    inner = measure(r"$\frac{\frac{a}{b}}{c}$", fontset)
    target = 2 * max(inner[1] - a, inner[2] + a, 0)
    boxes = []
    for char in "()":
        name = face.vertical_variant(face.name(char), SIZE, target)
        _, y_min, _, y_max = face.box(name, SIZE)
        dy = (y_min + y_max) / 2 - a
        boxes.append((face.advance(name, SIZE), max(y_max - dy, 0), max(dy - y_min, 0)))
    both = (boxes[0][0] + g + inner[0] + g + boxes[1][0], max(inner[1], boxes[0][1], boxes[1][1]),
            max(inner[2], boxes[0][2], boxes[1][2]))
    assert measure(r"$\left(\frac{\frac{a}{b}}{c}\right)$", fontset) == pytest.approx(both, abs=1e-4)
    # "." draws nothing and leaves no gap.
    left_only = (boxes[0][0] + g + inner[0], both[1], both[2])
    assert measure(r"$\left(\frac{\frac{a}{b}}{c}\right.$", fontset) == pytest.approx(left_only, abs=1e-4)
    assert measure(r"$\left.\frac{\frac{a}{b}}{c}\right.$", fontset) == pytest.approx(inner, abs=1e-4)


ACCENTS = ["hat", "widehat", "check", "vec", "tilde", "widetilde", "breve", "acute", "grave",
           "dot", "ddot", "bar", "overline"]


@pytest.mark.parametrize("accent", ACCENTS)
def test_accents_rise_above_their_base(accent):
    w, h, d = measure("$xy$")
    assert measure(rf"$\{accent}{{xy}}$") == pytest.approx((w, h + 0.21 * SIZE, d), abs=1e-4)


@pytest.mark.parametrize("fontset", FONTSETS)
def test_matrices_are_centred_on_the_axis(fontset):
    a = c(fontset, "AxisHeight")
    cells = [["a", "bb"], ["c", "d"]]
    boxes = [[measure(f"${cell}$", fontset) for cell in row] for row in cells]
    widths = [max(row[j][0] for row in boxes) for j in range(2)]
    heights = [max(cell[1] for cell in row) for row in boxes]
    depths = [max(cell[2] for cell in row) for row in boxes]
    half = (0.35 * SIZE + sum(heights) + sum(depths)) / 2
    expected = (2 * 0.16 * SIZE + 0.6 * SIZE + sum(widths), a + half, max(half - a, 0))
    assert measure(r"$\begin{matrix}a&bb\\c&d\end{matrix}$", fontset) == pytest.approx(expected, abs=1e-4)
    # A row with fewer cells leaves its columns empty; a row break before \end adds no row.
    assert measure(r"$\begin{matrix}a&bb\\c\\\end{matrix}$", fontset)[0] == pytest.approx(expected[0], abs=1e-4)


# A label of n repeats of a unit, as a function of n; each width grows by the same step per unit.
LONG_ROWS = {
    "plain text": lambda n: "a" * n,
    "math row": lambda n: "$" + "a" * n + "$",
    "matrix columns": lambda n: r"$\begin{matrix}" + "a&" * (n - 1) + r"a\end{matrix}$",
}


@pytest.mark.parametrize("row", LONG_ROWS.values(), ids=LONG_ROWS.keys())
def test_long_rows_are_as_wide_as_their_parts(row):
    # Pens and sums of 32-bit floats drifted by a tenth of a percent over this many units; in
    # double precision only the final rounding of each length remains.
    n = 10**5
    one, two = measure(row(1))[0], measure(row(2))[0]
    assert measure(row(n))[0] == pytest.approx(one + (n - 1) * (two - one), rel=1e-6)


def ink_box(pixels, background=255):
    """(x0, y0, x1, y1) of the pixels that differ from a white page, in pixels."""
    ink = np.argwhere((pixels[:, :, :3] != background).any(axis=2))
    (y0, x0), (y1, x1) = ink.min(axis=0), ink.max(axis=0)
    return x0, y0, x1 + 1, y1 + 1


def render(label, size=20.0, x=20.0, y=40.0, color=(0, 0, 0, 255), dpi=144.0):
    scene = core.Scene(200, 80)
    scene.add_math(x, y, label, size, color)
    return decode_png(scene.to_png(dpi=dpi, transparent=False))


def test_colour_box_overhangs_without_changing_metrics():
    size, x, y, scale = 20.0, 20.0, 40.0, 2.0
    w, h, d = measure("$x$", size=size)
    assert measure(r"$\colorbox{#0000ff}{x}$", size=size) == (w, h, d)
    pixels = render(r"$\colorbox{#0000ff}{x}$", size)
    blue = (pixels[:, :, 2] == 255) & (pixels[:, :, 0] == 0)
    rows, cols = np.nonzero(blue)
    q = 0.1 * size
    assert cols.min() == pytest.approx((x - q) * scale, abs=1.5)
    assert cols.max() + 1 == pytest.approx((x + w + q) * scale, abs=1.5)
    assert rows.min() == pytest.approx((y - h - q) * scale, abs=1.5)
    assert rows.max() + 1 == pytest.approx((y + d + q) * scale, abs=1.5)


def test_text_colours_inner_wins_and_the_rest_takes_the_call_colour():
    pixels = render(r"$x\textcolor{#f00}{y\textcolor{#00ff0080}{z}}$", color=(0, 0, 255, 255))
    colours = {tuple(p) for p in pixels.reshape(-1, 4)[:, :3]}
    assert (0, 0, 255) in colours and (255, 0, 0) in colours
    assert (127, 255, 127) in colours or (128, 255, 128) in colours  # half-transparent green
    # An invalid colour text leaves its body in the call's colour.
    plain = render(r"$x\textcolor{red}{y}$", color=(0, 0, 255, 255))
    assert not ((plain[:, :, 0] > 0) & (plain[:, :, 2] == 0)).any()


@pytest.mark.parametrize("fontset", FONTSETS)
@pytest.mark.parametrize("label", [
    r"$x^2_i + \frac{a}{b}$", r"$\displaystyle\sum_{i=0}^{n} \sqrt[3]{x_i}$",
    r"$\left(\begin{matrix}a&b\\c&d\end{matrix}\right)$", r"$\int_0^\infty e^{-x}\,dx$",
    r"$\mathbb{R}\mathcal{L}\mathfrak{g}$", r"$\alpha\beta\Gamma\Omega$",
])
def test_ink_stays_in_the_measured_box(fontset, label):
    size, x, y, scale = 20.0, 20.0, 40.0, 2.0
    w, h, d = measure(label, fontset, size)
    x0, y0, x1, y1 = ink_box(render(label, size))
    slack = 0.15 * size * scale  # italic overhang and antialiasing
    assert x0 >= x * scale - slack and x1 <= (x + w) * scale + slack
    assert y0 >= (y - h) * scale - slack and y1 <= (y + d) * scale + slack
    # and fills most of it
    assert x1 - x0 > 0.8 * w * scale and y1 - y0 > 0.7 * (h + d) * scale
