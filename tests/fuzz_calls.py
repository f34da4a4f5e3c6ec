"""Random calls of every entry point of `_kestrine_core`, made through its Python interface.

Every module function and every Scene method is found by introspection (names from dir(),
parameters from inspect.signature), so a new entry point is fuzzed without editing this file.
Each argument is drawn either from values a caller could plausibly pass for a parameter of
that name or from a pool of hostile values; the unknown names get only generic values. A call
must return or raise an ordinary exception. Anything else is a fault: the module's panic
exception, a SystemError, a borrow left held, a crash, a sanitizer report or a hang.

A case is a few lines of Python source (build a receiver scene, then make the call), derived
from (seed, index) alone, so every fault is reported as source that reproduces it. Sizes are
bounded so that a call that is accepted stays cheap; the few huge values in the pool are ones
the module must refuse before it allocates.

Every process that runs cases first writes a font configuration of its own (the host's fonts,
plus copies of Liberation Sans under hostile family names), has the module read it, and then
spoils those files: damaged, truncated, cut in half, emptied, removed, swapped, grown to 4 and
8 GiB with sparse tails, replaced by a FIFO or a directory. Cases name these families in the
preferred list, and two of them ("Arial", "Segoe UI Symbol") are looked for by the default list
and the glyph fallback chain. The configuration also holds the hostile colour fonts of
hostile_color_fonts.py (cyclic, deep and wide paint graphs, extreme gradients and transforms,
damaged COLR/CPAL/CBLC/CBDT tables, bad PNG images), left whole; a fifth of the cases put one of
them first in the preferred list and draw labels of their Private Use Area characters and of
emoji at sizes from tiny to huge, then write the page in one of the output formats.

    python tests/fuzz_calls.py --seconds 600         # chunks of cases, each in a subprocess
    python tests/fuzz_calls.py --replay SEED INDEX   # print one case and run it here

`make fuzz` and `make fuzz REPLAY="SEED INDEX"` do the same under the sanitizers.
"""
import argparse
import array
import decimal
import fractions
import inspect
import itertools
import math
import os
import pathlib
import random
import re
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np

import _kestrine_core as core
import font_config
import hostile_color_fonts


class Boom(Exception):
    """What the hostile objects raise; the module must pass it on like any caller error."""


class BadFloat:
    def __float__(self):
        raise Boom("__float__")

    def __index__(self):
        raise Boom("__index__")


class WrongFloat:
    """Conversions that return the wrong type or an integer beyond every width."""

    def __float__(self):
        return "1.0"

    def __index__(self):
        return 2**70


class BadLen:
    def __len__(self):
        raise Boom("__len__")

    def __getitem__(self, index):
        if index >= 3:
            raise IndexError(index)
        return 1.0


class BadIter:
    def __len__(self):
        return 3

    def __getitem__(self, index):
        return 1.0

    def __iter__(self):
        raise Boom("__iter__")


class LyingLen:
    """Claims a length no memory could hold but yields three items."""

    def __len__(self):
        return 2**62

    def __getitem__(self, index):
        if index >= 3:
            raise IndexError(index)
        return (1.0, 2.0) if index == 1 else 1.0


class BadBuffer:
    def __buffer__(self, flags):
        raise Boom("__buffer__")

    def __len__(self):
        return 2

    def __getitem__(self, index):
        if index >= 2:
            raise IndexError(index)
        return 0.5


class ClearsOwner:
    """A number whose conversion empties the list that holds it."""

    def __init__(self, owner):
        self.owner = owner

    def __float__(self):
        self.owner.clear()
        return 0.5

    def __index__(self):
        self.owner.clear()
        return 1


class Tuple(tuple):
    """A tuple whose own length and items disagree with what it stores."""

    def __len__(self):
        return 1

    def __getitem__(self, index):
        raise Boom("__getitem__")


class Str(str):
    def __str__(self):
        raise Boom("__str__")


class Reenter:
    """A number whose conversion calls back into a scene, while the module may be converting
    the arguments of a call on that same scene."""

    def __init__(self, scene):
        self.scene = scene

    def __float__(self):
        self.scene.add_path([(0.0, 0.0), (5.0, 5.0)], stroke_color=(0, 0, 0, 255))
        self.scene.to_png(dpi=10)
        return 1.0

    def __index__(self):
        return int(self.__float__())


def self_clearing(item, n):
    """A list of n copies of `item` whose middle element clears the list when converted."""
    items = [item] * n
    items[n // 2] = ClearsOwner(items) if not isinstance(item, tuple) else (ClearsOwner(items),) + item[1:]
    return items


def sprinkled(values, seed):
    """A copy of `values` with about a tenth of its entries made NaN or infinite."""
    values = np.array(values, dtype=np.float64)
    rng = np.random.default_rng(seed)
    where = rng.random(values.shape) < 0.1
    values[where] = rng.choice([np.nan, np.inf, -np.inf], size=int(where.sum()))
    return values


# The names a case's source may use.
NAMESPACE = {
    "core": core, "np": np, "array": array, "math": math, "Boom": Boom, "BadFloat": BadFloat,
    "WrongFloat": WrongFloat, "BadLen": BadLen, "BadIter": BadIter, "LyingLen": LyingLen,
    "BadBuffer": BadBuffer, "Tuple": Tuple, "Str": Str, "Reenter": Reenter, "self_clearing": self_clearing,
    "sprinkled": sprinkled, "Decimal": decimal.Decimal, "Fraction": fractions.Fraction,
}

# Errors a caller may see. Boom is what the hostile objects raise.
ORDINARY = (TypeError, ValueError, OverflowError, MemoryError, RuntimeError, Boom)

SPECIAL_FLOATS = ["float('nan')", "float('inf')", "float('-inf')", "-0.0", "5e-324", "1e308",
                  "-1e308"]
HUGE_INTS = ["2**63", "2**64", "2**64 - 1", "2**32", "-1", "-2**63", "10**30"]
HOSTILE = SPECIAL_FLOATS + HUGE_INTS + [
    # wrong types
    "None", "object()", "{}", "{1.0, 2.0}", "{'a': 1.0}", "(x * 0.5 for x in range(5))",
    "iter([1.0, 2.0])", "1j", "True", "np.bool_(False)", "Ellipsis", "type", "core",
    "core.Scene", "core.Scene(3, 3)", "[core.Scene(3, 3)] * 2", "scene", "Reenter(scene)",
    "[(Reenter(scene), 1.0)] * 2", "BadFloat()", "WrongFloat()",
    "BadLen()", "BadIter()", "LyingLen()", "BadBuffer()", "np.float64('nan')", "np.int64(-1)",
    "np.uint64(2**64 - 1)", "np.array(2.5)", "np.longdouble('1e4000')", "Decimal('sNaN')",
    "Decimal('-1e999999')", "Fraction(1, 3)", "Tuple((255, 0, 0, 255))", "Tuple((0.5, 0.5))",
    "Str('viridis')",
    # strings and bytes
    "''", "'a\\x00b'", "'\\ud800'", "'\\udfff\\ud800x'",
    "'\\x01\\x1b[2J\\r\\n\\t\\x7f'", "'$\\\\frac{'", "'<script>'", "']]>'", "'é€𝄞'",
    "'viridis'", "'symlog:-1'", "b'abc'", "b''",
    # tuples of the wrong length or contents
    "()", "(1.0,)", "(1.0, 2.0)", "(1, 2, 3)", "(1.0, 2.0, 3.0, 4.0)", "(0, 0, 0, 256)",
    "(-1, 0, 0, 0)", "(1, 2, 3, 4, 5)", "(1.0,) * 9", "(BadFloat(), 1.0)",
    "(float('nan'),) * 4",
    # buffers and arrays of odd layouts
    "bytearray(1024)", "memoryview(bytes(range(256)) * 4)[3:]", "memoryview(bytearray(64))[::3]",
    "memoryview(b'abcdefgh').cast('d')", "np.arange(10, dtype='>f8')", "np.arange(10, dtype='<f4')",
    "np.arange(12, dtype=np.int8)", "np.arange(24.0).reshape(4, 6)", "np.arange(24.0).reshape(4, 6).T",
    "np.arange(30.0)[::3]", "np.arange(30.0)[::-1]", "np.zeros(0)", "np.zeros((0, 3))",
    "np.frombuffer(bytes(80), dtype=np.uint8)[1:73].view(np.float64)", "np.array([1 + 2j])",
    "np.array(['a', 'bc'])", "np.array([1.0, None], dtype=object)", "np.ones(3, dtype=[('a', 'f8')])",
    "np.array([np.datetime64('2020-01-01')])", "array.array('d', [1.0, float('nan'), -2.0])",
    "array.array('f', [1.5, 2.5])", "array.array('b', [-1, 2])", "array.array('B', [255, 0])",
    "array.array('q', [2**63 - 1])", "array.array('Q', [2**64 - 1])", "array.array('u', 'ab')",
    "array.array('d')",
    # sequences: empty, long, nested, lying, self-modifying
    "[]", "range(2**62)", "range(-5, 5)", "[float('nan')] * 100", "[[1.0, 2.0], [3.0, 4.0]]",
    "[[[0.0]]] * 3", "[(1.0, 2.0, 3.0)] * 4", "[(1, 2)] * 2", "[(255, 255, 255, 255)] * 2",
    "[None] * 3", "[BadFloat()]", "[2**64]", "[1.0] * 10 + ['x']", "list(range(1000))",
    "self_clearing(0.5, 9)", "self_clearing((0.5, 0.5), 9)", "self_clearing((1, 2, 3), 9)",
    "[(0.5, (1, 2, 3))] * 1000", "[(float('nan'), (0, 0, 0))]",
]

# Long values, kept out of the parameters whose cost they would make too large for a case: the
# product of two lengths, or text that is shaped and drawn glyph by glyph.
LONG = ["'x' * 1_000_000", "[0.5] * 1_000_000", "np.zeros(1_000_000)", "[(0.5, 0.5)] * 200_000",
        "[(0, 0, 0)] * 100_000"]
NOT_LONG = {"levels", "edges", "samples", "grid", "text"}


# Family -> what happens to its file after the font database listed it (a spoiler of
# font_config.SPOILERS, or one that leaves a file that still opens).
HOSTILE_FONTS = {f"Hostile {kind}": spoil for kind, spoil in font_config.SPOILERS.items()}
HOSTILE_FONTS["Hostile half"] = lambda path: os.truncate(path, path.stat().st_size // 2)
HOSTILE_FONTS["Segoe UI Symbol"] = font_config.SPOILERS["FIFO"]  # in the fallback chain
# Colour fonts that stay in place: each hostile in what its colour glyphs hold. Those whose
# tables are whole hold the paint graphs and images; they are drawn as often as the damaged.
COLOR_FAMILIES = list(hostile_color_fonts.FONTS)
WHOLE_COLOR_FAMILIES = [family for family in COLOR_FAMILIES
                        if family not in hostile_color_fonts.DAMAGED_FAMILIES]
# "Arial" (the first default family) is listed damaged; the swapped pair trade their files.
HOSTILE_FAMILIES = [*HOSTILE_FONTS, "Arial", "Hostile swapped", "Hostile swapped bold",
                    *COLOR_FAMILIES]


def install_hostile_fonts(directory):
    """Writes the font configuration described at the top into `directory`, has the module read
    it, then spoils its files. Call before the first text call of the process."""
    regular = font_config.FONTS / "LiberationSans-Regular.ttf"
    fonts = {f"{k}.ttf": font_config.renamed_font(regular, family, "Regular", f"Hostile{k}")
             for k, family in enumerate(HOSTILE_FONTS)}
    fonts["Arial.ttf"] = font_config.damaged_font(
        font_config.renamed_font(regular, "Arial", "Regular", "ArialMT"))
    fonts["swapped.ttf"] = font_config.renamed_font(regular, "Hostile swapped", "Regular", "HS")
    fonts["swapped-bold.ttf"] = font_config.renamed_font(
        font_config.FONTS / "LiberationSans-Bold.ttf", "Hostile swapped bold", "Bold", "HSB")
    fonts.update({f"colour{k}.ttf": data
                  for k, data in enumerate(hostile_color_fonts.font_files().values())})
    host = os.environ.get("FONTCONFIG_FILE", "/etc/fonts/fonts.conf")
    os.environ["FONTCONFIG_FILE"] = str(font_config.write_config(directory, fonts, include=host))
    core.resolved_font_name()  # the database is read now, with every file in place
    font_dir = directory / "fonts"
    for k, spoil in enumerate(HOSTILE_FONTS.values()):
        spoil(font_dir / f"{k}.ttf")
    font_config.swap(font_dir / "swapped.ttf", font_dir / "swapped-bold.ttf")


def hostile_families(rng):
    families = rng.sample(HOSTILE_FAMILIES, rng.choice([1, 2, 3]))
    return repr(families + rng.choice([[], ["Liberation Sans"]]))


def color_families(rng):
    """A preferred list whose first face that opens is a hostile colour font: maybe after
    families whose files were spoiled, maybe before others."""
    spoiled = rng.sample(list(HOSTILE_FONTS), rng.choice([0, 0, 1, 2]))
    after = rng.sample(HOSTILE_FAMILIES, rng.choice([0, 0, 1]))
    return repr(spoiled + [rng.choice(COLOR_FAMILIES if rng.random() < 0.5 else WHOLE_COLOR_FAMILIES)]
                + after)


# Characters the colour fonts map, emoji sequences, and what may sit between them.
COLOR_PIECES = hostile_color_fonts.CODE_POINTS + hostile_color_fonts.EMOJI_TEXTS
COLOR_JOINERS = ["", "", "", " ", "a", "\u200d", "\ufe0f", "\u0301", "\n", "\u202e", "漢"]


def color_text(rng):
    return repr("".join(rng.choice(COLOR_PIECES) + rng.choice(COLOR_JOINERS)
                        for _ in range(rng.choice([1, 1, 2, 3, 5, 12]))))


def color_size(rng):
    """Text sizes in points, from far below a pixel to far beyond the page."""
    return rng.choice(["0.01", "0.5", "3", "9", "12", "24", "60", "150", "400", "1000", "4000",
                       "1e5", "1e9", any_float(rng)])


def plain_float(rng):
    return rng.choice(["0.0", "1.0", "-1.0", "0.5", "2.5", "-3.75", "100.0", "1e-9", "1e9",
                       "0", "7", repr(round(rng.uniform(-500, 500), 3))])


def any_float(rng):
    return rng.choice(SPECIAL_FLOATS) if rng.random() < 0.15 else plain_float(rng)


def unit_float(rng):
    return rng.choice(["0.0", "0.5", "1.0", "1.5", "-1.0", repr(round(rng.random(), 4))])


def page_size(rng):
    # Small enough that every dpi below renders at once, large enough that dpi 1e6 is refused.
    return rng.choice(["0", "20", "64.5", "300", "1000.0"])


def dimension(rng):
    """A page size in points or the pixel count of an image: whole numbers serve both."""
    return rng.choice(["0", "1", "2", "3", "20", "64.5", "300"])


def dpi(rng):
    return rng.choice(["1.0", "10", "72", "100.0", "0", "-5.0", "1e6"])


def count(rng, huge):
    """A small count, or now and then one the module must refuse (with any small partner)."""
    if rng.random() < 0.05:
        return huge
    return str(rng.choice([0, 1, 2, 3, 4, 5, 7, 8, 12, 16, 64]))


def byte(rng):
    return rng.choice([0, 1, 127, 128, 254, 255, rng.randrange(256)])


def rgb(rng):
    return f"({byte(rng)}, {byte(rng)}, {byte(rng)})"


def color(rng):
    return f"({byte(rng)}, {byte(rng)}, {byte(rng)}, {byte(rng)})"


def float_triple(rng):
    return f"({any_float(rng)}, {any_float(rng)}, {any_float(rng)})"


def float_array(rng, sizes=(0, 1, 2, 3, 5, 16, 100, 1000, 20_000)):
    n = rng.choice(sizes)
    base = f"np.random.default_rng({rng.randrange(1000)}).normal(0, 3, {n})"
    return rng.choice([base, f"{base}.tolist()", f"{base}.astype('>f8')", f"{base}.astype(np.float32)",
                       f"{base}[::2]", f"array.array('d', {base})", f"np.sort({base})",
                       f"sprinkled({base}, {rng.randrange(1000)})", f"{base}.round().astype(int).tolist()"])


def short_floats(rng):
    return "[" + ", ".join(any_float(rng) for _ in range(rng.choice([0, 1, 2, 3, 4]))) + "]"


def dash_pattern(rng):
    """Patterns of every scale: from far finer than a pixel to a few dashes per page."""
    scale = rng.choice([1e-12, 1e-6, 1e-3, 0.05, 0.5, 1.0, 10.0])
    lengths = [f"{scale * rng.choice([0, 0.5, 1, 2, 3])!r}" for _ in range(rng.choice([2, 4]))]
    return rng.choice([short_floats(rng), "[" + ", ".join(lengths) + "]"])


def points(rng):
    n = rng.choice([0, 1, 2, 3, 5, 50, 2000])
    rows = f"np.random.default_rng({rng.randrange(1000)}).uniform(-50, 350, ({n}, 2))"
    return rng.choice([f"[(float(x), float(y)) for x, y in {rows}]", f"[tuple(p) for p in {rows}]",
                       f"[(float(x), float(y)) for x, y in sprinkled({rows}, {rng.randrange(1000)})]",
                       "[(0.0, 0.0), (1e30, -1e30), (5.0, 5.0)]", rows,
                       f"sprinkled({rows}, {rng.randrange(1000)})", f"{rows}.astype(np.float32)",
                       f"{rows}[::2]", f"{rows}.astype('>f8')", f"{rows}.ravel()", f"{rows}.T"])


def colors(rng):
    """Per-point or per-path colours: tuples, or arrays and bytes of the layouts the module takes
    and of some it refuses."""
    n = rng.choice([0, 1, 2, 5, 50])
    rows = f"np.random.default_rng({rng.randrange(1000)}).integers(0, 256, ({n}, 4), dtype=np.uint8)"
    return rng.choice(["[" + ", ".join(color(rng) for _ in range(rng.randrange(6))) + "]", rows,
                       f"{rows}[:, :3].copy()", f"{rows}.tobytes()", f"bytearray({rows}.tobytes())",
                       f"{rows}[::2]", f"{rows} / 255.0", f"{rows}.astype(np.int64)",
                       f"{rows}[:, :2].copy()", f"{rows}.tobytes()[1:]"])


def path_offsets(rng):
    """Offsets into points of the lengths points() draws, sometimes wrong."""
    n = rng.choice([0, 1, 2, 3, 5, 50, 2000])
    return rng.choice([f"np.arange(0, {n} + 1, 1)", f"[0, {n}]", f"np.array([0, {n} // 2, {n}])",
                       "[0]", "[]", f"np.array([0, {n} + 1])", "np.array([0, -1])",
                       f"np.array([0, {n} // 2, {n}], dtype=np.int32)", f"[0, 3, 1, {n}]"])


def lut(rng):
    return rng.choice(["core.colormap_rgba_lut(core.colormap_table('viridis'), 0.8)",
                       "bytes(range(256)) * 4", "bytearray(1024)", f"bytes({4 * rng.randrange(5)})",
                       f"[0, 128, 255, 255] * {rng.randrange(6)}", "memoryview(bytes(1024))",
                       "np.arange(1024, dtype=np.uint8)", "bytes(1023)"])


def table(rng):
    return rng.choice(["core.colormap_table('viridis')", "core.colormap_table('gray_r')",
                       "[(i, i, i) for i in range(256)]", "[(0, 0, 0)] * 255",
                       "core.categorical_palette('tab10')", "[(255, 0, 0)]", "[]",
                       f"[{rgb(rng)}, {rgb(rng)}, {rgb(rng)}]"])


def stops(rng):
    n = rng.choice([0, 1, 2, 3, 5])
    return "[" + ", ".join(f"({rng.choice([unit_float(rng), any_float(rng)])}, {rgb(rng)})"
                           for _ in range(n)) + "]"


def cells(rng):
    cell = ", ".join(rng.choice(["0.0", "5.0", "12.5", "25.0", "-3.0", any_float(rng)]) for _ in range(9))
    return rng.choice([f"[({cell})] * {rng.randrange(6)}", "[]", f"[({cell})]"])


def spans(rng):
    def span():
        return f"({rng.randrange(4)}, {rng.randrange(4)}, {rng.randrange(3)}, {rng.randrange(3)})"
    return "[" + ", ".join(span() for _ in range(rng.randrange(4))) + "]"


# Pieces of labels in every direction: words of left-to-right and right-to-left scripts, digits
# of both kinds, brackets, neutrals, marks, paragraph separators and every directional
# formatting character, unbalanced as often as not.
LABEL_PIECES = ["abc", "Price:", "x", "שלום", "עולם", "العربية", "شيكل", "ܫܠܡܐ", "ދިވެހި", "123",
                "١٢٣", "۴۵", "2024", "(", ")", "[", "]", "{", "}", "<", ">", " ", "  ", "-", "+",
                ".", ",", "%", "$", "\u05b0", "\u0651", "\u0301", "\n", "\u2029", "\t",
                "\u200e", "\u200f", "\u061c", "\u202a", "\u202b", "\u202c", "\u202d",
                "\u202e", "\u2066", "\u2067", "\u2068", "\u2069", "漢字", "😀", "\u200d",
                *COLOR_PIECES]


def mixed_label(rng):
    return repr("".join(rng.choice(LABEL_PIECES) for _ in range(rng.randrange(1, 40))))


def choices(*options):
    return lambda rng: rng.choice(options)


def optional(generate):
    return lambda rng: "None" if rng.random() < 0.3 else generate(rng)


BOOLS = choices("True", "False", "np.bool_(True)")

# Values a caller could plausibly pass, by parameter name.
PLAUSIBLE = {}
for names, generate in [
    (["rgb"], lambda rng: rgb(rng) if rng.random() < 0.7 else float_triple(rng)),
    (["a", "b"], lambda rng: rgb(rng) if rng.random() < 0.25 else any_float(rng)),
    (["c", "d", "e", "f", "ax", "bx", "ay", "by", "x", "y", "vmin", "vmax", "xlo", "xhi", "ylo",
      "yhi", "elev", "azim", "xmin", "xspan", "ymin", "yspan", "zmin", "zspan", "ccx", "ccy", "scx",
      "scy", "bandwidth", "outer_margin", "hspace", "wspace", "suptitle_h", "legend_w",
      "stroke_width", "edge_width", "diameter", "simplify_threshold", "size"], any_float),
    # Device pixels per point: of the animation frames too, so kept small but for one refusal.
    (["scale"], choices("0.1", "0.5", "1.0", "0", "-1.0", "float('nan')", "1e4")),
    (["delay_cs", "delay_num", "delay_den"], choices("0", "1", "10", "65535", "65536")),
    (["text"], lambda rng: rng.choice([mixed_label, mixed_label, color_text])(rng)
     if rng.random() < 0.5 else rng.choice([
        "'Hello, world'", "''", "'x' * 200", "'αβγ ∑ 漢字 😀'", "'e\\u0301\\u200d\\u0301'",
        "'$\\\\frac{a}{b}$'", "'a\\tb\\nc\\x00d'", "'\\U0010ffff\\ufffe'", "'\\u202eabc'",
        "'مرحبا بالعالم'", "'नमस्ते'", "'ﷺ' * 50", "'\\ud800'"])),
    (["font"], choices("'body'", "'math'", "'bold'", "'italic'", "'bold italic'", "'oblique'",
                       "'body-bolditalic'", "'DejaVu Sans'", "''", "'no such font'")),
    (["color"], color),
    (["families"], lambda rng: hostile_families(rng) if rng.random() < 0.5 else rng.choice([
        "['DejaVu Sans', 'Liberation Sans']", "[]", "['no such family']", "['']",
        "('DejaVu Sans',)", "['sans-serif'] * 50"])),
    (["width", "height"], dimension),
    (["xyz", "lab", "lch", "ucs"], float_triple),
    (["kind"], choices("'protanopia'", "'deuteranopia'", "'tritanopia'", "'Protanopia'", "'protan'")),
    (["name"], choices("'viridis'", "'viridis_r'", "'gray_r'", "'tab10'", "'Set1'", "'_r'",
                       "'viridis_r_r'", "'cet_glasbey'", "'nope'", "'stix'", "'sans'", "'cm'")),
    (["category"], choices("None", "'perceptually_uniform'", "'cyclic'", "'Sequential'", "''")),
    (["stops"], stops),
    (["space"], choices("'oklab'", "'lab'", "'linear'", "'srgb'", "'xyz'")),
    (["table"], table),
    (["lut", "band_lut"], lut),
    (["norm"], choices("'linear'", "'log'", "'symlog'", "'symlog:0.5'", "'symlog:0'", "'symlog:-1'",
                       "'symlog:nan'", "'symlog:1e308'", "'logit'", "'LOG'", "''")),
    (["values", "xs", "ys", "zs", "seq", "lo", "hi"], float_array),
    # offset_range's offsets are values; add_paths' index its points.
    (["offsets"], lambda rng: float_array(rng) if rng.random() < 0.5 else path_offsets(rng)),
    # Their cost is a product with the other array's length or with the grid's cells.
    (["levels", "edges", "samples"], lambda rng: float_array(rng, (0, 1, 2, 3, 5, 16, 100))),
    # gaussian_kde's evaluation points, or shade_grid's Grid.
    (["grid"], lambda rng: rng.choice([float_array(rng, (0, 1, 2, 3, 5, 16, 100)), "grid",
                                       "core.Grid(3, 3, category_count=2)"])),
    (["range"], optional(lambda rng: f"({any_float(rng)}, {any_float(rng)})")),
    (["density", "antialias", "two_sided", "close", "transparent", "infinite", "swap_axes", "simplify",
      "origin_upper", "flip_x", "flip_y", "tagged"], BOOLS),
    (["title", "alt"], choices("None", "'Figure 1'", "''", "'(a) \\\\ b)'", "'\\x00\\n\\ud7ff'",
                               "'αβγ 😀'", "'x' * 10_000")),
    (["x_scale", "y_scale"], choices("'linear'", "'log'", "'symlog'", "'symlog:2'", "'logit'", "'Log'")),
    (["marker"], choices("'o'", "'s'", "'^'", "'+'", "'x'", "'.'", "'circle'", "''", "'\\x00'")),
    (["rgba"], lambda rng: rng.choice([f"bytes(range(256)) * {rng.randrange(4)}", "bytes(4 * 20 * 20)",
                                       "bytearray(4 * 300 * 2)", "[255, 0, 0, 128] * 6"])),
    (["colors"], colors),
    (["fill_colors"], optional(colors)),
    (["out"], optional(choices("np.zeros((4, 4), np.uint8)", "bytearray(16)", "bytes(16)",
                               "np.zeros(16)", "np.zeros((8, 4), np.uint8)[::2]",
                               "core.Grid(4, 4)", "np.zeros((4, 4), np.uint64)", "grid"))),
    (["edge_color"], optional(color)),
    (["dpi"], dpi),
    (["alpha", "opacity"], unit_float),
    (["points"], points),
    (["stroke_color", "fill_color"], lambda rng: color(rng) if rng.random() < 0.8 else "None"),
    (["dash"], optional(dash_pattern)),
    (["cap", "join", "fill_rule"], choices("'butt'", "'round'", "'square'", "'Round'", "''",
                                           "'miter'", "'bevel'", "'evenodd'", "'even-odd'")),
    (["clip"], optional(lambda rng: "(" + ", ".join(any_float(rng) for _ in range(4)) + ")")),
    (["clip_circle"], optional(lambda rng: f"({plain_float(rng)}, {plain_float(rng)}, {any_float(rng)})")),
    (["cells"], cells),
    (["spans"], optional(spans)),
    (["width_ratios", "height_ratios"], optional(short_floats)),
    (["scenes"], choices("[scene]", "[scene] * 3", "[scene, core.Scene(10, 10)]", "[]")),
    (["x_range", "y_range"], lambda rng: rng.choice(
        ["(0.0, 1.0)", "(-4.0, 4.0)", "(1e-3, 1e3)", f"({any_float(rng)}, {any_float(rng)})"])),
    (["reduction"], choices("'count'", "'sum'", "'mean'", "'min'", "'max'", "'any'", "'Count'",
                            "''")),
    (["categories"], optional(choices("np.arange(1000) % 3", "[0, 1, 2]", "np.array([-1, 5])",
                                      "np.zeros(20_000, np.int8)", "np.arange(5, dtype=np.uint64)",
                                      "np.array([2**63], np.uint64)", "np.zeros(3)"))),
    (["how"], choices("'linear'", "'log'", "'cbrt'", "'eq_hist'", "'Log'")),
    (["span"], optional(lambda rng: f"({any_float(rng)}, {any_float(rng)})")),
    (["min_alpha"], choices("0", "40", "255", "256", "-1")),
    (["spread"], choices("0", "1", "3", "64", "65", "2**40")),
    (["other"], choices("grid", "core.Grid(4, 4)", "core.Grid(4, 4, 'sum')",
                        "np.zeros((4, 4), np.uint64)", "np.zeros((4, 4))", "bytes(128)")),
]:
    PLAUSIBLE.update(dict.fromkeys(names, generate))
# Counts, each with a value the module must refuse whatever the other arguments are.
for name, huge in [("bins", "2**40"), ("nx", "10**9"), ("ny", "10**9"), ("gridsize", "10**6"),
                   ("max_ticks", "10**12"), ("upsample", "100_000"), ("w", "2**32"),
                   ("h", "2**32"), ("nrows", "2**40"), ("ncols", "2**40"),
                   ("category_count", "2**40")]:
    PLAUSIBLE[name] = lambda rng, huge=huge: count(rng, huge)


def generic(rng):
    """A value for a parameter name this file does not know."""
    return rng.choice([plain_float, any_float, lambda rng: str(rng.randrange(10)), float_array,
                       short_floats, color, rgb, BOOLS, choices("'linear'", "''")])(rng)


def argument(rng, name, hostility):
    if rng.random() < hostility:
        return rng.choice(HOSTILE if name in NOT_LONG or rng.random() < 0.9 else LONG)
    return PLAUSIBLE.get(name, generic)(rng)


def entry_points():
    """(callee source, parameters) of every callable of the module and every Scene method."""
    found = []
    for name in sorted(dir(core)):
        obj = getattr(core, name)
        if name.startswith("_") or not callable(obj):
            continue
        if isinstance(obj, type) and issubclass(obj, BaseException):
            continue
        found.append((f"core.{name}", list(inspect.signature(obj).parameters.values())))
    for name in sorted(dir(core.Scene)):
        if not name.startswith("_"):
            parameters = list(inspect.signature(getattr(core.Scene, name)).parameters.values())
            found.append((f"scene.{name}", parameters[1:]))  # without the receiver
    for name in sorted(dir(core.Grid)):
        if not name.startswith("_") and callable(getattr(core.Grid, name)):
            parameters = list(inspect.signature(getattr(core.Grid, name)).parameters.values())
            found.append((f"grid.{name}", parameters[1:]))
    return found


ENTRY_POINTS = entry_points()
ADDING = [entry for entry in ENTRY_POINTS
          if entry[0].startswith(("scene.add_", "scene.begin_", "scene.end_"))]
# What draws a label (add_text, add_math), and what writes the page (to_png, to_svg, to_pdf).
TEXT_ADDING = [entry for entry in ADDING if any(p.name == "text" for p in entry[1])]
OUTPUTS = [entry for entry in ENTRY_POINTS if entry[0].startswith("scene.to_")]
# The share of cases that draw labels in a hostile colour font and write the page.
COLOR_CASES = 0.2


def call_source(rng, callee, parameters, hostility, fixed=None):
    """Source of one call, sometimes with an arity mistake or a receiver that is no Scene.
    `fixed` gives the source of some arguments by parameter name; they are always passed."""
    positional, keywords, skipped = [], [], False
    fixed = fixed or {}
    for parameter in parameters:
        if parameter.name not in fixed and parameter.default is not inspect.Parameter.empty and \
                rng.random() < 0.3:
            skipped = True  # every later argument must then go by keyword
            continue
        value = fixed[parameter.name] if parameter.name in fixed else \
            argument(rng, parameter.name, hostility)
        if skipped or keywords or rng.random() < 0.2:
            keywords.append(f"{parameter.name}={value}")
        else:
            positional.append(value)
    mistake = rng.random()
    if mistake < 0.01:
        positional.append("1.0")
    elif mistake < 0.02:
        keywords.append("bogus=1")
    elif mistake < 0.03 and positional:
        positional.pop()
    elif mistake < 0.04 and positional:  # the first parameter given twice
        keywords.append(f"{parameters[0].name}=1.0")
    if callee.startswith("scene.") and rng.random() < 0.03:
        callee = callee.replace("scene.", "core.Scene.", 1)
        positional.insert(0, rng.choice(["object()", "core.Scene"]))
    return f"{callee}({', '.join(positional + keywords)})"


def color_case_source(rng):
    """The lines of a case that draws labels of colour glyphs with a hostile colour font first
    in the preferred list, maybe inside a group, maybe beside other drawing, then writes the
    page."""
    sides = [rng.choice(["20", "64.5", "300", "300", "1000.0", page_size(rng)]) for _ in "xy"]
    lines = [f"scene = core.Scene({sides[0]}, {sides[1]})",
             f"core.set_sans_serif({color_families(rng)})"]
    grouped = rng.random() < 0.2
    if grouped:
        matrix = ", ".join(rng.choice(["1", "1", "0", "0", "-1", "0.001", "1000", "1e9",
                                       any_float(rng)]) for _ in range(6))
        lines.append(f"scene.begin_group({matrix}, opacity={unit_float(rng)})")
    labels = dict(TEXT_ADDING)
    for _ in range(rng.choice([1, 1, 2, 3])):
        callee = "scene.add_text" if "scene.add_text" in labels and rng.random() < 0.8 else \
            rng.choice(list(labels))
        fixed = {"text": color_text(rng), "size": color_size(rng),
                 "x": rng.choice(["0", "5.5", "40", "150", any_float(rng)]),
                 "y": rng.choice(["0", "12", "60", "250", any_float(rng)])}
        lines.append(call_source(rng, callee, labels[callee], hostility=0.02, fixed=fixed))
    if rng.random() < 0.3:
        lines.append(call_source(rng, *rng.choice(ADDING), hostility=0.05))
    if grouped:
        lines.append("scene.end_group()")
    dpi_source = rng.choice(["10", "36", "72", "72", "100.0", dpi(rng)])
    return lines + [call_source(rng, *rng.choice(OUTPUTS), hostility=0.02, fixed={"dpi": dpi_source})]


def case_source(seed, index):
    """The lines of one case: a scene when the call needs one, filled with a few appends, maybe
    inside groups nested up to or beyond the limit, then the call. Some cases draw labels in a
    hostile colour font instead (color_case_source)."""
    rng = random.Random(f"{seed}:{index}")
    if rng.random() < COLOR_CASES:
        return color_case_source(rng)
    callee, parameters = rng.choice(ENTRY_POINTS)
    call = call_source(rng, callee, parameters, hostility=rng.choice([0.0, 0.1, 0.3, 0.7]))
    lines = []
    if re.search(r"^grid\.|[(,=]\s*grid\b(?!\s*=)", call):
        lines.append(f"grid = core.Grid({rng.choice([1, 4, 40])}, {rng.choice([1, 4, 30])}, "
                     f"{rng.choice(['count', 'sum', 'mean', 'min', 'max', 'any'])!r})")
    if not re.search(r"\bscene\b", call):
        return lines + [call]
    lines.append(f"scene = core.Scene({page_size(rng)}, {page_size(rng)})")
    depth = rng.choice([0] * 12 + [10, 64, 65, 1000])
    if depth:
        lines.append(f"[scene.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 50, 50), opacity=0.5) "
                     f"for _ in range({depth})]")
    lines += [call_source(rng, *rng.choice(ADDING), hostility=0.05) for _ in range(rng.randrange(5))]
    if depth and rng.random() < 0.7:
        lines.append(f"[scene.end_group() for _ in range({depth})]")
    if rng.random() < 0.1:  # drawn last, so that the other lines stay what they were
        lines.insert(1, f"core.set_sans_serif({hostile_families(rng)})")
    return lines + [call]


class Fault(Exception):
    pass


def touch(result, depth=0):
    """Reads every attribute of the module's result objects, as a caller would."""
    if depth > 3:
        return
    if isinstance(result, (list, tuple)):
        for item in result[:3]:
            touch(item, depth + 1)
    elif type(result).__module__ == core.__name__ and not isinstance(result, core.Scene):
        repr(result)
        for name in dir(result):
            if not name.startswith("_"):
                touch(getattr(result, name), depth + 1)


def check_lines(lines):
    """Runs the lines of a case; raises Fault unless each returns or raises an ordinary error."""
    namespace = dict(NAMESPACE)
    for line in lines:
        try:
            if line.startswith(("scene = ", "grid = ")):
                exec(line, namespace)
            else:
                touch(eval(line, namespace))
        except ORDINARY:
            pass
        except KeyboardInterrupt:
            raise
        except BaseException as error:
            if not is_contract_panic(error):
                kind = f"{type(error).__module__}.{type(error).__qualname__}"
                raise Fault(f"{line}\n  raised {kind}: {error}") from error
    scene = namespace.get("scene")
    if scene is not None:
        try:
            scene.end_group()  # takes the exclusive borrow, so fails if a call kept one
        except RuntimeError as error:
            raise Fault(f"the scene's borrow was left held: {error}") from error
    grid = namespace.get("grid")
    if grid is not None:
        try:
            grid.merge(core.Grid(grid.width, grid.height, grid.reduction))  # takes it exclusively
        except RuntimeError as error:
            raise Fault(f"the grid's borrow was left held: {error}") from error


def is_contract_panic(error):
    """A panic the interface raises by contract (too short a table for the values, say) rather
    than a broken invariant."""
    return isinstance(error, core.PanicException) and not error.internal


def describe(seed, index, lines):
    return "\n".join([f"# case {index} of seed {seed}; replay: make fuzz REPLAY=\"{seed} {index}\""] + lines)


def fuzz(seed, iterations=None, seconds=None, progress=None, start=0):
    """Runs cases seed:start, seed:start+1, ... until `iterations` ran or `seconds` passed.
    Raises Fault naming the case, with its index. `progress`, a file descriptor, receives the
    index of the running case, so that a parent can name the case that crashed or hung."""
    deadline = None if seconds is None else time.monotonic() + seconds
    warnings.simplefilter("ignore")  # numpy's, about the odd arrays of the pool
    for index in itertools.count(start):
        if iterations is not None and index >= start + iterations or \
                deadline is not None and time.monotonic() >= deadline:
            return
        if progress is not None:
            os.pwrite(progress, b"%20d" % index, 0)
        lines = case_source(seed, index)
        try:
            check_lines(lines)
        except Fault as fault:
            named = Fault(f"{describe(seed, index, lines)}\n{fault}")
            named.index = index
            raise named from fault


# Separates the fault reports a chunk prints.
REPORT = "=== fault"


def run_chunk(seed, start=0, iterations=None, seconds=None, timeout=600):
    """Runs the cases of fuzz() in a subprocess that reports a fault and goes on with the next
    case. Returns (reports, cases run, resume): resume is the case after the one that crashed
    or hung, None when the chunk ran to its end."""
    command = [sys.executable, __file__, "--chunk", str(seed), "--start", str(start)]
    command += ["--iterations", str(iterations)] if iterations is not None else ["--seconds", str(seconds)]
    # The chunk's fonts are removed here, so that a crashed chunk leaves none behind.
    with tempfile.NamedTemporaryFile() as progress, tempfile.TemporaryDirectory() as fonts:
        try:
            result = subprocess.run(command + ["--progress", progress.name, "--fonts", fonts],
                                    capture_output=True, text=True, timeout=timeout)
            stdout, outcome = result.stdout, f"exit status {result.returncode}\n{result.stderr[-8000:]}"
        except subprocess.TimeoutExpired as expired:
            result, stdout = None, expired.stdout.decode() if expired.stdout else ""
            outcome = f"no answer within {timeout} s"
        index = int(progress.read() or start)
    if result is not None and result.returncode == 0:
        return reports_in(stdout), index + 1 - start, None
    try:
        alone = subprocess.run([sys.executable, __file__, "--replay", str(seed), str(index)],
                               capture_output=True, timeout=timeout).returncode and "fails"
    except subprocess.TimeoutExpired:
        alone = "hangs"
    crash = describe(seed, index, case_source(seed, index))
    crash += f"\n# {alone or 'passes'} when replayed alone\n{outcome}"
    return reports_in(stdout) + [crash], index + 1 - start, index + 1


def reports_in(stdout):
    return [report.strip() for report in stdout.split(REPORT)[1:]]


def signature(report):
    """What tells one fault from another: the error line with its numbers left out, and for a
    sanitizer report the first frame in the module's sources."""
    found = [line for line in report.splitlines()
             if re.search(r"raised |runtime error: |ERROR: AddressSanitizer|no answer within", line)]
    found += [line for line in report.splitlines() if "/src/" in line][:1]
    return re.sub(r"0x[0-9a-f]+|\d+", "N", " | ".join(found[:2]) or report.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=600, help="total time (default 600)")
    parser.add_argument("--seed", type=int, help="first chunk's seed (default: from the clock)")
    parser.add_argument("--chunk-seconds", type=float, default=60)
    parser.add_argument("--replay", nargs=2, type=int, metavar=("SEED", "INDEX"))
    parser.add_argument("--chunk", type=int, metavar="SEED", help=argparse.SUPPRESS)
    parser.add_argument("--start", type=int, default=0, help=argparse.SUPPRESS)
    parser.add_argument("--iterations", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--progress", help=argparse.SUPPRESS)
    parser.add_argument("--fonts", type=pathlib.Path, help=argparse.SUPPRESS)
    options = parser.parse_args()

    if options.replay:
        seed, index = options.replay
        lines = case_source(seed, index)
        print(describe(seed, index, lines), flush=True)
        with tempfile.TemporaryDirectory() as fonts:
            install_hostile_fonts(pathlib.Path(fonts))
            check_lines(lines)
        print("# passes")
    elif options.chunk is not None:
        install_hostile_fonts(options.fonts)
        deadline = time.monotonic() + options.seconds
        start, end = options.start, options.start + (options.iterations or 10**18)
        with open(options.progress, "r+b") as progress:
            while start < end and time.monotonic() < deadline:
                try:
                    fuzz(options.chunk, end - start, deadline - time.monotonic(), progress.fileno(), start)
                    break
                except Fault as fault:
                    print(f"{REPORT}\n{fault}", flush=True)
                    start = fault.index + 1
    else:
        first_seed = options.seed if options.seed is not None else int(time.time())
        deadline = time.monotonic() + options.seconds
        seed, start, cases, faults = first_seed, 0, 0, {}
        while time.monotonic() < deadline:
            seconds = min(options.chunk_seconds, max(deadline - time.monotonic(), 1))
            reports, ran, resume = run_chunk(seed, start, seconds=seconds, timeout=seconds + 120)
            cases += ran
            for report in reports:
                key = signature(report)
                if key not in faults:
                    print(f"{REPORT} {len(faults) + 1}: {key}\n{report}\n", flush=True)
                faults[key] = faults.get(key, 0) + 1
            seed, start = (seed, resume) if resume is not None else (seed + 1, 0)
        print(f"{cases} cases of seeds {first_seed} to {seed} in {options.seconds:.0f} s: "
              f"{len(faults)} distinct faults")
        for key, count in faults.items():
            print(f"{count:6d} x {key}")
        sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
