"""Strict mode, which the suite runs in: each fallback the interface takes silently by default
raises ValueError naming the argument and what would have been used, and nothing else changes."""
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import _kestrine_core as core

BLACK = (0, 0, 0, 255)
LUT = bytes(range(256)) * 4
XS = np.arange(5.0)


def scene():
    return core.Scene(40, 30)


def open_group_scene():
    s = scene()
    s.begin_group(1, 0, 0, 1, 0, 0)
    s.add_path([(0, 0), (10, 10)], stroke_color=BLACK)
    return s


# (call, message): each call falls back silently outside strict mode. The message is the error's
# text, "…" standing for any text.
FALLBACKS = [
    (lambda: scene().add_path([(0, 0), (5, 5)], stroke_color=BLACK, cap="rund"),
     "Scene.add_path: argument 'cap': 'rund' is not a cap name ('butt', 'round' or 'square'); "
     "outside strict mode it is drawn as 'butt'"),
    (lambda: scene().add_paths(np.zeros((2, 2)), [0, 2], stroke_color=BLACK, join="mitre"),
     "Scene.add_paths: argument 'join': 'mitre' is not a join name ('miter', 'round' or "
     "'bevel'); outside strict mode it is drawn as 'round'"),
    (lambda: scene().add_path([(0, 0), (5, 5)], fill_color=BLACK, fill_rule="even-odd"),
     "Scene.add_path: argument 'fill_rule': 'even-odd' is not a fill rule name ('nonzero' or "
     "'evenodd'); outside strict mode it is filled as 'nonzero'"),
    (lambda: scene().add_line_xform(XS, XS, 1, 0, 1, 0, BLACK, cap="square ", join="bevel"),
     "Scene.add_line_xform: argument 'cap': 'square ' is not a cap name"),
    (lambda: scene().add_markers_xform(XS, XS, 1, 0, 1, 0, "*", 4, BLACK),
     "Scene.add_markers_xform: argument 'marker': '*' is not a marker name ('o', 's', '^', 'v', "
     "'D', '+' or 'x'); outside strict mode it is drawn as 'o'"),
    (lambda: scene().add_line_xform(XS, XS, 1, 0, 1, 0, BLACK, x_scale="Log"),
     "Scene.add_line_xform: argument 'x_scale': 'Log' is not a scale name ('linear', 'log', "
     "'logit', 'symlog' or 'symlog:<positive threshold>'); outside strict mode it is 'linear'"),
    (lambda: scene().add_markers_xform(XS, XS, 1, 0, 1, 0, "o", 4, BLACK, y_scale="symlog:-2"),
     "argument 'y_scale': 'symlog:-2' is not a scale name …; outside strict mode it is 'symlog' "
     "with threshold 1"),
    (lambda: core.map_colors([1.0], LUT, 0, 1, "lin"),
     "map_colors: argument 'norm': 'lin' is not a scale name"),
    (lambda: scene().add_colormapped_image([0.5] * 4, 2, 2, 0, 1, LUT, True, 0, 0, 9, 9,
                                           norm="sqrt"),
     "Scene.add_colormapped_image: argument 'norm': 'sqrt' is not a scale name"),
    (lambda: scene().add_text(0, 10, "a", 10, font="Helvetica"),
     "Scene.add_text: argument 'font': 'Helvetica' names no face …; outside strict mode it is "
     "the regular body face"),
    (lambda: scene().measure_text("a", 10, font=""), "Scene.measure_text: argument 'font': ''"),
    (lambda: scene().add_markers_xform(XS, XS[:3], 1, 0, 1, 0, "o", 4, BLACK),
     "Scene.add_markers_xform: argument 'ys': holds 3 items, but 'xs' holds 5; outside strict "
     "mode both are cut to the first 3"),
    (lambda: scene().add_markers_xform_colored(XS, XS, 1, 0, 1, 0, "o", 4, [BLACK] * 3),
     "Scene.add_markers_xform_colored: argument 'colors': holds 3 items, but 'xs' holds 5"),
    (lambda: scene().add_line_xform(XS[:2], XS, 1, 0, 1, 0, BLACK),
     "Scene.add_line_xform: argument 'ys': holds 5 items, but 'xs' holds 2"),
    (lambda: scene().add_band_xform(XS, XS[:4], XS, 1, 0, 1, 0, BLACK),
     "Scene.add_band_xform: argument 'lo': holds 4 items, but 'seq' holds 5"),
    (lambda: scene().to_png(dpi=0),
     "Scene.to_png: argument 'dpi': 0 is not a positive number; outside strict mode it is 72"),
    (lambda: scene().to_svg(dpi=float("nan")),
     "Scene.to_svg: argument 'dpi': NaN is not a positive number; outside strict mode it is 200"),
    (lambda: scene().add_image(bytes(12), 2, 2, 0, 0, 9, 9),
     "Scene.add_image: argument 'rgba': holds 12 bytes, but a 2 x 2 image needs width * height "
     "* 4; outside strict mode it is kept but draws nothing"),
    (lambda: scene().add_colormapped_image([0.5] * 5, 2, 2, 0, 1, LUT, True, 0, 0, 9, 9),
     "Scene.add_colormapped_image: argument 'values': holds 5 values, but a 2 x 2 image takes 4; "
     "outside strict mode the first 4 are used"),
    (lambda: open_group_scene().to_pdf(),
     "Scene.to_pdf: 1 group begun is not ended; outside strict mode it is not drawn"),
]


@pytest.mark.parametrize("call, message", FALLBACKS, ids=[m[:40] for _, m in FALLBACKS])
def test_each_fallback_is_refused_in_strict_mode(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert re.search(".*".join(map(re.escape, message.split("…"))), str(raised.value))


@pytest.mark.parametrize("call, message", FALLBACKS, ids=[m[:40] for _, m in FALLBACKS])
def test_outside_strict_mode_each_fallback_stays(lenient, call, message):
    call()


@pytest.mark.parametrize("call", [
    lambda: scene().add_path([(0, 0), (5, 5)], stroke_color=BLACK, cap="square", join="miter",
                             fill_rule="evenodd"),
    lambda: scene().add_line_xform(XS + 1, XS + 1, 1, 0, 1, 0, BLACK, x_scale="symlog:0.5",
                                   y_scale="logit"),
    lambda: [scene().add_markers_xform(XS, XS, 1, 0, 1, 0, m, 4, BLACK) for m in "os^vD+x"],
    lambda: [scene().add_text(0, 10, "a", 10, font=f)
             for f in ("body", "math", "bold", "body-bolditalic", "italic oblique")],
    lambda: scene().to_png(dpi=10),
])
def test_what_names_its_meaning_passes_in_strict_mode(call):
    call()


def test_strict_mode_comes_from_the_environment():
    code = "import _kestrine_core as c; print(c.get_strict())"
    for value, expected in (("1", "True"), ("0", "False"), ("", "False")):
        env = dict(os.environ, KESTRINE_STRICT=value)
        result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                                text=True, timeout=60, check=True)
        assert result.stdout.strip() == expected
