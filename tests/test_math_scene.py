"""Math labels in scenes: the nodes add_math appends, where and in which colour they are drawn,
the scene borrow under threads, and labels too long for the memory available."""
import re
import threading

import numpy as np
import pytest

import _kestrine_core as core
from address_limit import outcome_under_cap, skip_if_sanitized
from helpers import run_while
from pictures import decode_png
from scenes import busy_scene

pytestmark = pytest.mark.usefixtures("embedded_faces")

LABEL = r"$\frac{\hat{x}+1}{\sqrt{y}}\,\left(\sum_i a_i\right)$ and text"


def page(add, width=240, height=80, dpi=72):
    scene = core.Scene(width, height)
    add(scene)
    return decode_png(scene.to_png(dpi=dpi))


@pytest.mark.parametrize("text", ["plain text", r"with \backslash", "Caf\u00e9 \u2102 \u0378", ""])
def test_a_label_without_math_draws_like_add_text(text):
    math = page(lambda s: s.add_math(10, 40, text, 16))
    plain = page(lambda s: s.add_text(10, 40, text, 16))
    assert np.array_equal(math, plain)


def test_every_node_moves_with_the_position():
    here = page(lambda s: s.add_math(20, 40, LABEL, 12))
    there = page(lambda s: s.add_math(31, 47, LABEL, 12))
    assert (here[:, :, :3] < 128).any()
    assert np.array_equal(here[:-7, :-11], there[7:, 11:])
    # and with the group it is added to
    grouped = page(lambda s: (s.begin_group(1, 0, 0, 1, 11, 7), s.add_math(20, 40, LABEL, 12),
                              s.end_group()))
    assert np.array_equal(grouped, there)


def test_glyphs_rules_and_strokes_take_the_call_colour():
    red = page(lambda s: s.add_math(20, 40, LABEL, 12, (255, 0, 0, 255)))
    ink = (red[:, :, :3] != 255).any(axis=2)
    assert ink.sum() > 200
    # Every inked pixel is a blend of red and white: none has less red than green or blue.
    assert (red[ink][:, 0] == 255).all()
    assert (red[ink][:, 1] == red[ink][:, 2]).all()


def test_adding_math_while_rendering_fails_at_once():
    scene = busy_scene(core)
    error, png = run_while(lambda: scene.to_png(dpi=300),
                                         lambda: scene.add_math(0, 0, "$x$", 9))
    assert error is not None and str(error) == "Already borrowed"
    assert png.startswith(b"\x89PNG")


def test_math_from_many_threads():
    labels = [r"$x^{%d}_i + \frac{\alpha}{%d}$" % (k, k) for k in range(40)] + [LABEL]
    fontset = core.get_mathtext_fontset()
    try:
        for fontset_name in ("sans", "stix"):
            core.set_mathtext_fontset(fontset_name)
            scene = core.Scene(10, 10)
            expected = [scene.measure_math(label, 11) for label in labels]
            results = {}

            def work(k):
                results[k] = [scene.measure_math(label, 11) for label in labels]
                results[k].append(scene.math_unknown_commands(r"$\foo$", 11))

            threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            assert all(results[k] == expected + [["foo"]] for k in range(8))
    finally:
        core.set_mathtext_fontset(fontset)


# The room the child may still take: every label below that is refused would need several
# times more, the one that is not a fraction of it, and none fills it before it fails.
LABEL_ROOM = 256 * 2**20
# Labels of 600,002 characters: math that makes a glyph per character, and unknown commands.
SUMS = "'$' + 'x+' * 300000 + '$'"
UNKNOWN = r"'$' + '\\a' * 300000 + '$'"


def ran_out(method, characters):
    return (rf"^{method} ran out of the \d+\.\d GB of memory available while building the layout "
            rf"of a label of {characters} characters; shorten the label or split it into several$")


@skip_if_sanitized
@pytest.mark.parametrize("call, outcome", [
    (f"s.measure_math({SUMS}, 10)", ran_out("measure_math", 600002)),
    (f"s.add_math(0, 10, {SUMS}, 10)", ran_out("add_math", 600002)),
    (f"s.math_unknown_commands({UNKNOWN}, 10)", ran_out("math_unknown_commands", 600002)),
    # Plain text, and text in math, are weighed before they are shaped.
    ("s.add_math(0, 10, 'x' * 5000000, 10)", ran_out("add_math", 5000000)),
    (r"s.measure_math('$\\text{' + 'x' * 5000000 + '}$', 10)", ran_out("measure_math", 5000009)),
    ("s.add_math(0, 10, '$' + 'x+' * 20000 + '$', 10)", "^no MemoryError$"),
])
def test_labels_are_weighed_against_the_memory_available(call, outcome):
    setup = "k.set_sans_serif(['No Such Family']); s = k.Scene(10, 10); "
    assert re.match(outcome, outcome_under_cap(setup + call, room=LABEL_ROOM))
