"""Random math markup through the module's Python interface: labels built from the whole command
vocabulary, broken on purpose (unbalanced braces, missing \\right and \\end, stray closers, bad
colours, odd characters, nesting thousands deep), laid out in both font sets at sizes from
NaN to 3e38, measured, added to a scene and now and then rendered. A case must return normally;
any exception is a fault, and so is a crash or a sanitizer report.

Each case is derived from (seed, index) alone, so a fault is reported as the label that causes
it and can be replayed:

    python tests/fuzz_math.py --seconds 600        # chunks of cases, each in a child process
    python tests/fuzz_math.py --replay SEED INDEX  # print one case and run it here

`make fuzz-math` runs the first form under AddressSanitizer and UndefinedBehaviorSanitizer.
The ordinary tests run `fuzz` briefly with a fixed seed (tests/test_math_parser.py).
"""
import random
import sys

import _kestrine_core as core
import fuzz_chunks

SYMBOLS = """alpha beta gamma delta epsilon varepsilon zeta eta theta vartheta iota kappa lambda mu
nu xi omicron pi varpi rho varrho sigma varsigma tau upsilon phi varphi chi psi omega Gamma Delta
Theta Lambda Xi Pi Sigma Upsilon Phi Psi Omega aleph beth hbar hslash ell wp Re Im partial nabla
infty forall exists nexists emptyset varnothing neg lnot top bot angle measuredangle triangle Box
clubsuit diamondsuit heartsuit spadesuit flat natural sharp prime degree surd checkmark diamond
dagger ddagger cdot times div pm mp ast star circ bullet oplus ominus otimes oslash odot cap cup
uplus sqcap sqcup wedge land vee lor setminus wr amalg bigtriangleup bigtriangledown triangleleft
triangleright le leq ge geq ne neq ll gg equiv sim simeq approx cong propto prec succ preceq
succeq subset supset subseteq supseteq sqsubseteq sqsupseteq in notin ni owns mid parallel perp
models vdash dashv bowtie asymp doteq leftarrow rightarrow to gets leftrightarrow Leftarrow
Rightarrow Leftrightarrow longleftarrow longrightarrow Longrightarrow mapsto hookleftarrow
hookrightarrow uparrow downarrow updownarrow nearrow searrow swarrow nwarrow langle lceil lfloor
rangle rceil rfloor ldots cdots vdots ddots dots sum prod coprod int iint iiint oint bigcup bigcap
bigvee bigwedge bigoplus bigotimes bigodot biguplus bigsqcup lim limsup liminf sup inf max min
sin cos tan cot sec csc sinh cosh tanh coth arcsin arccos arctan log ln lg exp det gcd deg dim hom
ker arg Pr argmax argmin limits nolimits displaystyle textstyle scriptstyle scriptscriptstyle
quad qquad right end""".split()
ONE_ARG = """mathrm mathbf mathit mathbfit mathbb mathcal mathscr mathfrak mathsf mathsfbf mathtt
hat widehat check vec tilde widetilde breve acute grave dot ddot bar overline sqrt text
operatorname""".split()
TWO_ARGS = ["frac", "dfrac", "tfrac", "binom", "textcolor", "colorbox"]
ENVIRONMENTS = ["matrix", "pmatrix", "bmatrix", "Bmatrix", "vmatrix", "Vmatrix", "cases", "foo", ""]
DELIMITERS = list("()[]{}/|.<>x") + [r"\vert", r"\Vert", r"\lbrace", r"\rbrace", r"\langle",
                                      r"\rangle", r"\lceil", r"\rceil", r"\lfloor", r"\rfloor",
                                      r"\uparrow", r"\downarrow", r"\backslash", r"\{", r"\}",
                                      r"\nope", "", " "]
COLOURS = ["#f00", "#00ff0080", "#12345678", "abc", "#ABCD", "red", "", " #fff ", "#ggg", "#1",
           "\\x", "#" + "f" * 40]
PLAIN = list("abxyzAXZ0129+-*=<>()[],;.:/|'?!&~#%@ ") + ["^", "_", "{", "}", "$", "\\$", "\\"]
ODD = ["\u0378", "\t", "\n", "\x00", "\u200b", "\u0301", "\U0001d465", "\U0010fffd", "\ufeff",
       "\u2211", "\u221a", "\u27e8", "\u4e2d", "\u05d0", "\ud7ff", "\\\u00e9", "\\\U0001f600"]
SIZES = [10.0, 7.3, 24.0, 4.0, 0.5, 0.0, -10.0, 1e-30, 1e30, 3e38, float("inf"),
         float("-inf"), float("nan")]
SELECTORS = ["body", "body-bold", "body-italic", "body-bolditalic", "math", "", "oblique"]
DEPTH_OPENERS = ["{", "x^{", r"\frac{", r"\sqrt{", r"\sqrt[", r"\left(", r"\begin{matrix}",
                 r"\hat{", r"\mathbf{", r"\textcolor{#f00}{", "_", r"\left({\right)", "{x}^"]


def markup(rng, budget):
    """A random piece of markup of about `budget` tokens."""
    parts = []
    while budget > 0:
        budget -= 1
        kind = rng.random()
        if kind < 0.3:
            parts.append(rng.choice(PLAIN))
        elif kind < 0.45:
            parts.append("\\" + rng.choice(SYMBOLS))
        elif kind < 0.5:
            parts.append(rng.choice(ODD))
        elif kind < 0.55:
            name = "".join(rng.choice("abcXYZ") for _ in range(rng.randint(0, 6)))
            parts.append("\\" + (name or rng.choice("!,:; \\&{}%$0")))
        elif kind < 0.65:
            inner = markup(rng, budget // 3)
            parts.append("\\" + rng.choice(ONE_ARG) + maybe_braced(rng, inner))
        elif kind < 0.75:
            name = rng.choice(TWO_ARGS)
            first = rng.choice(COLOURS) if "color" in name else markup(rng, budget // 4)
            parts.append("\\" + name + maybe_braced(rng, first) +
                         maybe_braced(rng, markup(rng, budget // 4)))
        elif kind < 0.8:
            parts.append(r"\sqrt[" + markup(rng, 2) + rng.choice(["]", "", "]]"]) +
                         maybe_braced(rng, markup(rng, budget // 4)))
        elif kind < 0.87:
            right = r"\right" + rng.choice(DELIMITERS) if rng.random() < 0.8 else ""
            parts.append(r"\left" + rng.choice(DELIMITERS) + markup(rng, budget // 3) + right)
        elif kind < 0.93:
            cells = [markup(rng, 2) for _ in range(rng.randint(0, 6))]
            body = "".join(cell + rng.choice(["&", "&", r"\\", r"\\ ", ""]) for cell in cells)
            end = r"\end{" + rng.choice(ENVIRONMENTS) + "}" if rng.random() < 0.8 else ""
            parts.append(r"\begin{" + rng.choice(ENVIRONMENTS) + "}" + body + end)
        elif kind < 0.98:
            parts.append(maybe_braced(rng, markup(rng, budget // 2)))
        else:
            depth = rng.choice([10, 60, 300, 3000])
            opener = rng.choice(DEPTH_OPENERS)
            closer = {"{": "}", "x^{": "}", r"\frac{": "}{y}", r"\sqrt{": "}", r"\sqrt[": "]{y}",
                      r"\left(": r"\right)", r"\begin{matrix}": r"\end{matrix}", r"\hat{": "}",
                      r"\mathbf{": "}", r"\textcolor{#f00}{": "}"}.get(opener, "")
            if rng.random() < 0.3:
                closer = ""
            parts.append(opener * depth + "x" + closer * depth)
    return "".join(parts)


def maybe_braced(rng, text):
    roll = rng.random()
    if roll < 0.7:
        return "{" + text + "}"
    if roll < 0.8:
        return "{" + text  # unclosed
    return text[:1] if roll < 0.95 else text + "}"


def case(seed, index):
    """(label, size, selector, font set, whether to render) of one case."""
    rng = random.Random(f"{seed}:{index}")
    pieces = []
    for _ in range(rng.randint(1, 3)):
        if rng.random() < 0.2:
            pieces.append(markup(rng, 3))
        else:
            pieces.append("$" + markup(rng, rng.randint(1, 24)) + rng.choice(["$", "$", "$", ""]))
    return ("".join(pieces), rng.choice(SIZES), rng.choice(SELECTORS),
            rng.choice(["sans", "stix"]), rng.random() < 0.05)


def run_case(label, size, selector, fontset, render):
    core.set_mathtext_fontset(fontset)
    scene = core.Scene(120, 40)
    width, ascent, depth = scene.measure_math(label, size, selector)
    assert all(isinstance(v, float) for v in (width, ascent, depth))
    unknown = scene.math_unknown_commands(label, size, selector)
    assert isinstance(unknown, list) and all(isinstance(name, str) for name in unknown)
    scene.add_math(4.0, 20.0, label, size, (20, 20, 20, 255), selector)
    if render:
        scene.to_png(dpi=24)


def fuzz(seed, iterations, case_file=None):
    """Runs the cases (seed, 0) to (seed, iterations - 1); the first that raises ends the run."""
    fontset = core.get_mathtext_fontset()
    try:
        for index in range(iterations):
            args = case(seed, index)
            if case_file is not None:
                case_file.write_text(f"{seed} {index}\n{args!r}\n")
            try:
                run_case(*args)
            except Exception as error:
                raise AssertionError(f"case {seed} {index}: {args!r}") from error
    finally:
        core.set_mathtext_fontset(fontset)


def replay(seed, index):
    print(repr(case(seed, index)))
    run_case(*case(seed, index))


if __name__ == "__main__":
    sys.exit(fuzz_chunks.main(__file__, __doc__, replay, fuzz, iterations=500))
