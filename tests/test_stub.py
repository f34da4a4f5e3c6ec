"""The type stub and the module agree: mypy's stubtest compares every class, function, method,
parameter (name, kind, default) and attribute of the imported module with the stub; the module
lists its functions in the stub's order; and every docstring of the stub opens with the first
paragraph of the module's own, so the two cannot drift apart."""
import ast
import os
import pathlib
import subprocess
import sys

import pytest

import _kestrine_core as core

STUB_DIR = pathlib.Path(__file__).resolve().parent.parent / "src" / "py"


def test_stub_matches_module(tmp_path):
    # Run from a temporary directory, where mypy leaves its cache; the child imports the module
    # the tests use.
    env = dict(os.environ, MYPYPATH=str(STUB_DIR), PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run([sys.executable, "-m", "mypy.stubtest", "_kestrine_core"],
                            capture_output=True, text=True, cwd=tmp_path, env=env)
    assert result.returncode == 0, result.stdout + result.stderr


STUB = ast.parse((STUB_DIR / "_kestrine_core.pyi").read_text())
CLASSES = ["Scene", "Rect", "AxesLayout", "Layout", "Grid"]


def test_module_lists_classes_then_its_functions_in_the_stubs_order():
    functions = [node.name for node in STUB.body if isinstance(node, ast.FunctionDef)]
    names = [name for name in vars(core) if not name.startswith("__")]
    assert names == [*CLASSES, *functions, "PanicException"]


def documented_calls():
    """(qualified name, stub docstring, runtime object) of every function and method."""
    for node in STUB.body:
        if isinstance(node, ast.FunctionDef):
            yield node.name, ast.get_docstring(node), getattr(core, node.name)
        elif isinstance(node, ast.ClassDef) and node.name in CLASSES:
            for member in node.body:
                if (isinstance(member, ast.FunctionDef) and not member.name.startswith("__")
                        and not member.decorator_list):
                    runtime = getattr(getattr(core, node.name), member.name)
                    yield f"{node.name}.{member.name}", ast.get_docstring(member), runtime


@pytest.mark.parametrize("stub_doc, runtime", [
    pytest.param(stub_doc, runtime, id=name) for name, stub_doc, runtime in documented_calls()])
def test_stub_docstrings_open_with_the_modules_own(stub_doc, runtime):
    # The interpreter keeps the text signature apart (__text_signature__); __doc__ is the prose.
    first_paragraph = " ".join(runtime.__doc__.strip().split("\n\n")[0].split())
    assert " ".join(stub_doc.split()).startswith(first_paragraph)
