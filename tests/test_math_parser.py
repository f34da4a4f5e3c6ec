"""The math markup: segments, the command set, unknown commands, every malformed input, and deep
nesting. Two labels that must typeset alike are compared by their boxes and by their pixels."""
import numpy as np
import pytest

import _kestrine_core as core
import fuzz_math
from pictures import decode_png

pytestmark = pytest.mark.usefixtures("embedded_faces")

SIZE = 10.0


SCENE = core.Scene(10, 10)


def measure(text, size=SIZE):
    return SCENE.measure_math(text, size)


def pixels(text, size=14.0):
    scene = core.Scene(260, 50)
    scene.add_math(10, 32, text, size)
    return decode_png(scene.to_png(dpi=144))


def text_box(text, size=SIZE):
    ascent, descent, _ = SCENE.font_vmetrics(size)
    return SCENE.measure_text(text, size), ascent, descent


@pytest.mark.parametrize("label, plain", [
    ("plain text", "plain text"),
    (r"no \alpha markup", r"no \alpha markup"),  # no "$": backslashes are drawn
    (r"\$5", "$5"),                              # an escaped dollar sign
    ("\\\\$x", "\\$x"),                          # "\\$": a backslash, then a literal dollar
    ("", ""),
])
def test_labels_without_math_are_shaped_text(label, plain):
    assert measure(label) == pytest.approx(text_box(plain), abs=1e-6)


def test_segments_side_by_side():
    x = measure("$x$")
    left, right = SCENE.measure_text("a ", SIZE), SCENE.measure_text(" b", SIZE)
    assert measure("a $x$ b")[0] == pytest.approx(left + x[0] + right, abs=1e-5)
    # An unclosed "$" makes the rest math.
    assert measure("a $x") == measure("a $x$")
    # Two spans with a space between: the space's advance and nothing more.
    assert measure("$x$ $y$")[0] == pytest.approx(
        x[0] + SCENE.measure_text(" ", SIZE) + measure("$y$")[0], abs=1e-5)
    # A label that is only math has no text box around it.
    assert measure("$x$")[1] < text_box("x")[1]
    assert measure("$$") == (0.0, 0.0, 0.0)


@pytest.mark.parametrize("label, unknown", [
    (r"$\sfrac{1}{2}$", ["sfrac"]),
    (r"$\color{red}x$", ["color"]),
    (r"$\foo$ and $\foo\baz$", ["foo", "foo", "baz"]),
    ("$x\\", [""]),                              # a backslash at the end of the segment
    (r"$\{x\}$", ["{", "}"]),
    (r"$\end{x}$", ["end"]),
    (r"$\begin{foo}a&b\end{foo}$", []),         # unknown environments are plain matrices
    (r"$\text{\foo} \operatorname{\bar} \textcolor{\baz}{}$", []),  # raw arguments
    (r"no math \foo", []),
    (r"$\alpha \sum \lim \mathbb{R} \hat{x} \frac12 \binom12 \sqrt[3]2 \quad \, \! \; \: \ $", []),
    (r"$\left\foo x \right\bar$", []),          # unknown delimiter names are no delimiter
])
def test_unknown_commands(label, unknown):
    assert SCENE.math_unknown_commands(label, SIZE) == unknown


# Pairs of labels that must typeset alike.
SAME = [
    (r"$\sfrac{1}{2}$", r"$\mathrm{sfrac}{1}{2}$"),  # unknown: its letters, then the groups
    (r"$\color{red}x$", r"$\mathrm{color}{red}x$"),
    (r"$\frac\alpha\beta$", r"$\frac{\alpha}{\beta}$"),
    (r"$\frac\sqrt{2}{3}$", r"$\frac{\sqrt{}}{2}{3}$"),
    (r"$\sqrt[x$", r"$\sqrt{[}x$"),
    (r"$\sin^2x$", r"$\operatorname{sin}^2x$"),
    ("$x{y$", "$x{y}$"),
    ("$x^$", "$x^{}$"),
    (r"$\left(x$", r"$\left(x\right.$"),
    (r"$x\right)$", "$x$"),
    (r"$\left\foo x\right)$", r"$\left.x\right)$"),
    (r"$\begin{pmatrix}a&b$", r"$\begin{pmatrix}a&b\end{pmatrix}$"),
    (r"$\begin{pmatrix}a&b\\\end{pmatrix}$", r"$\begin{pmatrix}a&b\end{pmatrix}$"),
    (r"$\begin{foo}a&b\end{bar}$", r"$\begin{matrix}a&b\end{matrix}$"),
    (r"$\mathbf{\mathit{x}}$", r"$\mathit{x}$"),     # styles do not accumulate
    (r"$\textcolor{red}{x}$", "${x}$"),              # colour names give no colour
    (r"$\textcolor{#f00}{x}$", r"$\textcolor{ #FF0000FF }{x}$"),
    (r"$\dfrac{a}{b}$", r"$\tfrac{a}{b}$"),
    (r"$\displaystyle{\sum_i}\sum_i$", r"$\displaystyle{\displaystyle\sum_i}\sum_i$"),
]


@pytest.mark.parametrize("one, other", SAME)
def test_alike(one, other):
    assert measure(one) == measure(other)
    assert np.array_equal(pixels(one), pixels(other))


@pytest.mark.parametrize("one, other", [
    (r"$\displaystyle\sum_i^n$", r"$\sum_i^n$"),        # display mode changes the operator
    (r"${\displaystyle\sum}_i^n$", r"$\displaystyle\sum_i^n$"),  # and is scoped to its group
    ("$x^{2}3$", "$x^{23}$"),
    (r"$\textcolor{#f00}{x}$", r"$\textcolor{#f008}{x}$"),
    (r"$\begin{matrix}a&\end{matrix}$", r"$\begin{matrix}a\end{matrix}$"),  # a trailing "&" is a cell
    (r"$\begin{matrix}{a&b}\end{matrix}$", r"$\begin{matrix}a&b\end{matrix}$"),
    (r"$\begin{matrix}a\&b\end{matrix}$", r"$\begin{matrix}a&b\end{matrix}$"),
])
def test_different(one, other):
    assert measure(one) != measure(other) or not np.array_equal(pixels(one), pixels(other))


def test_text_draws_its_argument_raw_in_the_body_face():
    assert measure(r"$\text{\alpha}$") == pytest.approx(text_box(r"\alpha"), abs=1e-6)
    assert measure(r"$\text{a b}$", 12.0)[0] == pytest.approx(SCENE.measure_text("a b", 12.0))


def test_stray_characters_are_ordinary_glyphs():
    for char in "}&~#%'?":
        assert measure(f"$x{char}$")[0] == pytest.approx(
            measure("$x$")[0] + measure(f"${char}$")[0], abs=1e-5)


# Nesting far beyond any label, by every construct that opens a list.
DEEP = [
    ("{", "x", "}"),
    ("x^{", "x", "}"),
    ("x_", "x", ""),               # not nested: a chain of scripts
    (r"\frac{", "x", "}{y}"),
    (r"\sqrt{", "x", "}"),
    (r"\sqrt[", "x", "]{y}"),
    (r"\left(", "x", r"\right)"),
    (r"\begin{pmatrix}", "x", r"\end{pmatrix}"),
    (r"\textcolor{#f00}{", "x", "}"),
    (r"\mathbf{", "x", "}"),
    (r"\hat{", "x", "}"),
    (r"\left({\right)", "x", ""),  # each level once read its tail twice
    ("{", "x", ""),                # unbalanced
]


@pytest.mark.parametrize("opening, inner, closing", DEEP)
def test_deep_nesting_is_drawn_and_bounded(opening, inner, closing):
    n = 20000
    label = "$" + opening * n + inner + closing * n + "$"
    width, height, depth = measure(label)
    assert np.isfinite([width, height, depth]).all() and width > 0
    assert SCENE.math_unknown_commands(label, SIZE) == []
    scene = core.Scene(300, 200)
    scene.add_math(2, 150, label, 10)
    assert (decode_png(scene.to_png(dpi=36))[:, :, :3] < 160).any()


def test_nesting_beyond_the_limit_is_drawn_as_text():
    # The innermost lists are one run of the body face: the label is as wide as the braces and
    # letters that were not parsed, at a depth that does not depend on how deep the label goes.
    def unparsed_depth(n):
        width = measure("$" + "{" * n + "x" + "}" * n + "$")[0]
        return next(k for k in range(n) if width == SCENE.measure_text(
            "{" * (n - k) + "x" + "}" * (n - k), SIZE))
    assert 8 <= unparsed_depth(100) == unparsed_depth(3000) < 100


@pytest.mark.parametrize("size", [0.0, -10.0, 1e-30, 1e30, float("inf"), float("-inf"), float("nan")])
def test_any_size(size):
    label = r"$\displaystyle\sum_{i}^{n}\frac{\sqrt[3]{x}}{\left(y\right)}\hat{z}\colorbox{#f00}{w}$"
    scene = core.Scene(10, 10)
    assert all(isinstance(v, float) for v in scene.measure_math(label, size))
    scene.add_math(1, 5, label, size)
    assert decode_png(scene.to_png(dpi=72)).shape == (10, 10, 4)


def test_fuzz_markup_briefly(lenient):
    fuzz_math.fuzz(seed=1, iterations=400)


# Cases the fuzz target once failed on, as (label, size, selector, font set, render).
REGRESSIONS = [
    # Glyphs of a math face at 3e38 points: the raster renderer's glyph filler converted a NaN
    # flattening bound to int (UBSan), with plain text as well.
    ("$teX$", 3e38, "math", "stix", True),
]


@pytest.mark.parametrize("case", REGRESSIONS)
def test_fuzz_regressions(case):
    fuzz_math.run_case(*case)
