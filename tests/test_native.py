"""Runs the native checks that need access below the Python interface."""
import pathlib
import subprocess

import pytest

import _kestrine_core as core

NATIVE = pathlib.Path(core.__file__).parent.parent / "native"


# Unicode's conformance data for the bidi algorithm, from Debian's unicode-data package.
BIDI_CHARACTER_TEST = pathlib.Path("/usr/share/unicode/BidiCharacterTest.txt")


def native_program(program):
    path = NATIVE / program
    # Every build of the tree makes the checks beside the module (only a wheel's build leaves them
    # out), so a missing one means the build is stale or broken, not that there is nothing to run.
    assert path.exists(), (f"{program} is missing from {NATIVE}: build it with `make build` "
                           f"(or `cmake --build {NATIVE.parent}` for the build this module is from)")
    return path


def run_native(program, *arguments):
    result = subprocess.run([str(native_program(program)), *arguments], capture_output=True,
                            text=True, timeout=600)
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.parametrize(
    "program",
    ["test_parallel_output", "test_text_library", "test_util_formats", "test_image_sizes",
     "test_stamp_blend"],
)
def test_native_program(program):
    run_native(program)


def test_bidi_runs_conform_to_unicodes_own_data():
    assert BIDI_CHARACTER_TEST.exists(), (
        f"{BIDI_CHARACTER_TEST} is missing: it comes with the Debian package unicode-data "
        "(tools/install-system-deps installs it)")
    run_native("test_bidi_conformance", str(BIDI_CHARACTER_TEST))
