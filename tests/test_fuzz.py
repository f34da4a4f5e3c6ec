"""Random calls of every entry point (tests/fuzz_calls.py), and the faults it found, kept."""
import collections
import pathlib
import subprocess
import sys

import pytest

import fuzz_calls

TESTS = pathlib.Path(__file__).parent
SEED, ITERATIONS = 1, 2000


def test_seeded_random_calls():
    # In a child interpreter, so that a crash is reported with its call instead of ending the run.
    reports, ran, resume = fuzz_calls.run_chunk(SEED, iterations=ITERATIONS)
    assert not reports, "\n\n".join(reports)
    assert (ran, resume) == (ITERATIONS, None)


def test_every_entry_point_is_fuzzed():
    callees = {callee for callee, _ in fuzz_calls.ENTRY_POINTS}
    assert {"core.Scene", "core.nice_ticks", "core.solve_layout", "scene.add_path",
            "scene.to_png"} <= callees
    cases = [fuzz_calls.case_source(SEED, index)[-1] for index in range(ITERATIONS)]
    for callee in callees:
        assert any(case.startswith(callee + "(") for case in cases), callee


def test_every_hostile_font_family_is_named():
    cases = "\n".join("\n".join(fuzz_calls.case_source(SEED, index)) for index in range(ITERATIONS))
    for family in fuzz_calls.HOSTILE_FAMILIES:
        assert repr(family) in cases, family


def test_colour_labels_reach_every_output():
    # Cases that put a hostile colour font in the preferred list, draw a label of characters it
    # maps and then write the page, for each output format.
    characters = set("".join(fuzz_calls.COLOR_PIECES))
    reached = collections.Counter()
    for index in range(ITERATIONS):
        lines = fuzz_calls.case_source(SEED, index)
        if any(line.startswith("core.set_sans_serif(") and
               any(repr(family) in line for family in fuzz_calls.COLOR_FAMILIES) for line in lines) \
                and any(line.startswith("scene.add_text(") and characters & set(line) for line in lines):
            reached[lines[-1].partition("(")[0]] += 1
    assert {callee for callee, _ in fuzz_calls.OUTPUTS} >= {"scene.to_png", "scene.to_svg", "scene.to_pdf"}
    for callee, _ in fuzz_calls.OUTPUTS:
        assert reached[callee] >= 30, reached


@pytest.mark.parametrize("line, fault", [
    ("core.colormap_table_from_stops([], 'oklab')", None),  # a panic the module promises
    ("core.data_range([BadFloat()])", None),  # the caller's own error, passed on
    ("core.data_range([1.0]) and exit(1)", "SystemExit"),  # nothing but ordinary errors pass
])
def test_what_counts_as_a_fault(line, fault):
    if fault is None:
        fuzz_calls.check_lines([line])
    else:
        with pytest.raises(fuzz_calls.Fault, match=fault):
            fuzz_calls.check_lines([line])


# Inputs that once crashed, panicked or hung. Each runs in a child interpreter of its own.
REGRESSIONS = [
    # A length hint beyond memory was reserved as asked: std::length_error, a panic.
    ["core.data_range(LyingLen())"],
    ["core.hexbin(range(2**62), [0.5], 3, 0.0, 1.0, 0.0, 1.0)"],
    # A NaN stroke width was cast to an integer (undefined; UBSan stops here).
    ["scene = core.Scene(20, 20)",
     "scene.add_path([(0.0, 0.0), (10.0, 10.0)], (0, 0, 0, 255), float('nan'))",
     "scene.to_png(72)"],
]


@pytest.mark.parametrize("lines", REGRESSIONS)
def test_regression(lines):
    program = (f"import sys; sys.path.insert(0, {str(TESTS)!r}); import fuzz_calls; "
               f"fuzz_calls.check_lines({lines!r})")
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, "\n".join(lines) + "\n" + result.stderr[-6000:]
