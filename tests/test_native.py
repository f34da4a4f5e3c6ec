"""Runs the native checks that need access below the Python interface."""
import pathlib
import subprocess

import pytest

import _kestrine_core as core

NATIVE = pathlib.Path(core.__file__).parent.parent / "native"


@pytest.mark.parametrize(
    "program",
    ["test_parallel_output", "test_text_library", "test_util_formats", "test_image_sizes"],
)
def test_native_program(program):
    path = NATIVE / program
    # Every build of the tree makes the checks beside the module (only a wheel's build leaves them
    # out), so a missing one means the build is stale or broken, not that there is nothing to run.
    assert path.exists(), (f"{program} is missing from {NATIVE}: build it with `make build` "
                           f"(or `cmake --build {NATIVE.parent}` for the build this module is from)")
    result = subprocess.run([str(path)], capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stdout + result.stderr
