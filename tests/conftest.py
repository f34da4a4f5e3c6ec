import os
import sys

import pytest

import _kestrine_core as core

# The suite runs strict, in this process and in the interpreters it starts, so that a test that
# leans on a silent fallback by mistake fails; the tests of the fallbacks themselves take the
# `lenient` fixture.
os.environ["KESTRINE_STRICT"] = "1"
core.set_strict(True)


def pytest_report_header(config):
    gil = sys._is_gil_enabled() if hasattr(sys, "_is_gil_enabled") else True
    return [
        f"_kestrine_core from {core.__file__}",
        f"interpreter lock: {'enabled' if gil else 'disabled (free-threaded)'}",
    ]


@pytest.fixture
def embedded_faces():
    """The body face is the embedded Liberation Sans (the preferred list names no installed
    family), in the "sans" math font set, so that nothing depends on the host's fonts; both
    settings are restored afterwards. Text and math tests use it for every test."""
    families, fontset = core.get_sans_serif(), core.get_mathtext_fontset()
    core.set_sans_serif(["No Such Family"])
    core.set_mathtext_fontset("sans")
    yield
    core.set_sans_serif(families)
    core.set_mathtext_fontset(fontset)


@pytest.fixture
def lenient():
    """Strict mode off for one test: the fallbacks it checks are the interface's defaults."""
    core.set_strict(False)
    yield
    core.set_strict(True)
