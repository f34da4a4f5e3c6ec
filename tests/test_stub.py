"""The type stub and the module agree: mypy's stubtest compares every class, function, method,
parameter (name, kind, default) and attribute of the imported module with the stub."""
import os
import pathlib
import subprocess
import sys

STUB_DIR = pathlib.Path(__file__).resolve().parent.parent / "src" / "py"


def test_stub_matches_module(tmp_path):
    # Run from a temporary directory, where mypy leaves its cache; the child imports the module
    # the tests use.
    env = dict(os.environ, MYPYPATH=str(STUB_DIR), PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run([sys.executable, "-m", "mypy.stubtest", "_kestrine_core"],
                            capture_output=True, text=True, cwd=tmp_path, env=env)
    assert result.returncode == 0, result.stdout + result.stderr
