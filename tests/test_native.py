"""Runs the native checks that need access below the Python interface."""
import pathlib
import subprocess

import pytest

import _kestrine_core

NATIVE = pathlib.Path(_kestrine_core.__file__).parent.parent / "native"


@pytest.mark.parametrize(
    "program",
    ["test_parallel_output", "test_text_library", "test_util_formats", "test_image_sizes"],
)
def test_native_program(program):
    path = NATIVE / program
    if not path.exists():
        pytest.skip(f"{program} is built only with the development build")
    result = subprocess.run([str(path)], capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stdout + result.stderr
