"""Gallery page of math labels: a table of constructions (scripts, fractions, roots, large
operators with limits in display style, delimiters, matrices and cases, accents, colours, Greek
and the styled alphabets) set in both math font sets, each with the box measure_math reports
drawn around it and its baseline; and labels whose commands are not implemented, with what
math_unknown_commands says about them.

    python examples/gallery_math.py out/gallery
"""

import pathlib

import _kestrine_core as core
from gallery_files import run_alone, write_pages

DPI = 144.0
INK = (40, 40, 48, 255)
MUTED = (120, 120, 132, 255)
BOX = (214, 96, 77, 255)
BASELINE = (96, 150, 214, 255)
BACKGROUND = (255, 255, 255, 255)
SIZE = 13.0

TABLE = [
    ("scripts", r"$x^2 + y_i^2 = z_{i,j}^{n+1}$, $e^{-x^2/2}$"),
    ("fractions", r"$\frac{a+b}{c}\quad \frac{1}{1+\frac{1}{x}}\quad \binom{n}{k}$"),
    ("roots", r"$\sqrt{2}\quad \sqrt[3]{x^3+1}\quad \sqrt{\frac{a}{b}}$"),
    ("limits", r"$\displaystyle\sum_{i=0}^{n} i^2 = \frac{n(n+1)(2n+1)}{6}\quad \lim_{x\to 0}\frac{\sin x}{x}$"),
    ("integrals", r"$\int_0^\infty e^{-x}\,dx = 1\quad \displaystyle\oint_C \vec{F}\cdot d\vec{r}$"),
    ("delimiters", r"$\left(\frac{x}{y}\right)\ \left[\frac{1}{2}\right]\ \left\{x\right\}\ \left\langle \psi \right\rangle\ \left| \frac{a}{b} \right|$"),
    ("matrices", r"$\begin{pmatrix} a & b \\ c & d \end{pmatrix} \begin{bmatrix} 1 & 0 \\ 0 & 1 \end{bmatrix}$"),
    ("cases", r"$|x| = \begin{cases} x & x \ge 0 \\ -x & x < 0 \end{cases}$"),
    ("accents", r"$\hat{x}\ \check{x}\ \vec{v}\ \tilde{n}\ \breve{u}\ \dot{x}\ \ddot{x}\ \bar{x}\ \overline{AB}\ \widehat{xyz}$"),
    ("colours", r"$\textcolor{#d62728}{\alpha} + \textcolor{#1f77b4}{\beta} = \colorbox{#ffe9a8}{\gamma}$"),
    ("Greek", r"$\alpha\beta\gamma\delta\epsilon\theta\lambda\mu\pi\sigma\phi\omega\ \Gamma\Delta\Theta\Lambda\Sigma\Phi\Omega$"),
    ("alphabets", r"$\mathbb{R}\,\mathbb{Z}\ \mathcal{L}\,\mathcal{H}\ \mathfrak{g}\ \mathbf{v}\ \mathsf{A}\ \mathtt{x}\ \mathrm{d}x$"),
    ("operators", r"$a \le b \ne c \approx d,\ A \subseteq B \cup C,\ x \in \mathbb{R} \to \infty$"),
    ("text", r"time $t$ in $10^{-3}$ s, $\sin^2\theta + \cos^2\theta = 1$"),
]


def new_scene(width, height):
    scene = core.Scene(width, height)
    scene.add_path([(0, 0), (width, 0), (width, height), (0, height)], fill_color=BACKGROUND,
                   close=True)
    return scene


def boxed(scene, x, y, label, size=SIZE, font="body"):
    """The label at (x, y) with its measured box and baseline; returns the box."""
    width, ascent, depth = scene.measure_math(label, size, font)
    scene.add_path([(x, y - ascent), (x + width, y - ascent), (x + width, y + depth),
                    (x, y + depth)], stroke_color=BOX, stroke_width=0.4, close=True)
    scene.add_path([(x - 3, y), (x + width + 3, y)], stroke_color=BASELINE, stroke_width=0.4,
                   dash=[1.5, 1.5])
    scene.add_math(x, y, label, size, INK, font)
    return width, ascent, depth


def construction_table():
    """Each row: the construction's name, then the label in the "sans" and the "stix" set."""
    columns = [("sans", 90), ("stix", 440)]
    fontset = core.get_mathtext_fontset()
    scene = new_scene(790, 60 + 44 * len(TABLE))
    for name, x in columns:
        scene.add_text(x, 24, f"math font set \"{name}\"", 10, INK, "body-bold")
    try:
        for row, (heading, label) in enumerate(TABLE):
            y = 66 + 44 * row
            scene.add_text(12, y, heading, 8.5, MUTED)
            for name, x in columns:
                core.set_mathtext_fontset(name)
                boxed(scene, x, y, label)
    finally:
        core.set_mathtext_fontset(fontset)
    return scene


UNKNOWN = [
    r"$\sfrac{1}{2}$ draws its letters",
    r"$\color{red}x$ is not a colour command",
    r"$\frac{1}{2}$ and $\foo\bar{x}$",
]


def unknown_commands():
    """Labels with commands the engine does not implement: they are drawn as their own
    letters, and math_unknown_commands lists them so that a caller can warn."""
    scene = new_scene(560, 40 + 44 * len(UNKNOWN))
    for row, label in enumerate(UNKNOWN):
        y = 34 + 44 * row
        boxed(scene, 16, y, label)
        unknown = scene.math_unknown_commands(label, SIZE)
        note = "math_unknown_commands: " + (", ".join(unknown) if unknown else "none")
        scene.add_text(16, y + 16, note, 7.5, MUTED)
    return scene


def sizes_and_styles():
    """One formula at several sizes (scripts never shrink below 4 points) and in the bold and
    italic selectors."""
    label = r"$f(x) = \sum_{k=1}^{\infty} \frac{(-1)^{k+1}}{k} x^k$"
    scene = new_scene(380, 250)
    y = 30
    for size in (7.0, 10.0, 14.0, 20.0):
        _, ascent, depth = scene.measure_math(label, size)
        y += ascent + 6
        boxed(scene, 70, y, label, size)
        scene.add_text(12, y, f"{size:g} pt", 8, MUTED)
        y += depth + 6
    for font in ("body-bold", "body-italic"):
        _, ascent, depth = scene.measure_math(label, 14.0, font)
        y += ascent + 6
        boxed(scene, 70, y, label, 14.0, font)
        scene.add_text(12, y, font, 8, MUTED)
        y += depth + 6
    return scene


def figures(out_dir: pathlib.Path) -> list[tuple[str, str]]:
    pages = [
        ("Math constructions in both font sets, each in its measured box on its baseline",
         "math_table.png", construction_table),
        ("Commands the engine does not implement, and math_unknown_commands",
         "math_unknown.png", unknown_commands),
        ("One formula at four sizes and in the bold and italic selectors",
         "math_sizes.png", sizes_and_styles),
    ]
    return write_pages(out_dir, pages, DPI)


if __name__ == "__main__":
    run_alone(figures)
