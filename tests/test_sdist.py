"""The source distribution of `make sdist` builds away from this checkout: pip unpacks it into a
folder of its own, with no .git, and builds it in an isolated build environment (scikit-build-core
from the package index, as for a user), where CMake fetches the outside sources by the unpacked
tree's tools/fetch-source; the module installed in a fresh venv then draws text into a PNG, an
SVG and a PDF. test_wheel.py proves the build from a checkout: `make wheel` has pip build the
wheel from this tree, as `pip install .` does.

The build compiles the whole module, a few minutes on two cores, so it belongs to the packaging
tier (`make test-packaging`) and runs there once, on the free-threaded interpreter. The build with
the GIL differs only in the interpreter's headers, which test_wheel.py proves in the same tier."""
import os
import pathlib
import shutil
import sysconfig
import tarfile

import pytest

from wheel_checks import RENDER_AND_MAP, check_pages, fresh_venv, run, run_installed

ROOT = pathlib.Path(__file__).resolve().parent.parent

pytestmark = [
    pytest.mark.packaging,
    pytest.mark.skipif(os.environ.get("KESTRINE_SANITIZED") == "1",
                       reason="the build from the source distribution is the release build; "
                              "the uninstrumented run checks it"),
    pytest.mark.skipif(not sysconfig.get_config_var("Py_GIL_DISABLED"),
                       reason="one build from the source distribution is enough: make test "
                              "proves it on the free-threaded interpreter"),
    pytest.mark.skipif(not shutil.which("make"), reason="make wanted, to make the sdist"),
]


def test_sdist_holds_the_build_and_installs_into_a_fresh_venv(tmp_path):
    dist = tmp_path / "dist"
    # The tests run in the venv that bootstrapping would remake if the requirements had changed.
    run(["make", "-o", "bootstrap", "sdist", f"DIST={dist}"], cwd=ROOT)
    [sdist] = dist.glob("*.tar.gz")
    with tarfile.open(sdist) as archive:
        names = archive.getnames()
    top = sdist.name.removesuffix(".tar.gz")
    assert all(name.startswith(f"{top}/") for name in names), names
    inside = {pathlib.PurePosixPath(name).relative_to(top) for name in names}
    # What the build reads and what the metadata names, and nothing fetched or of this checkout.
    assert {path.parts[0] for path in inside} == {
        "pyproject.toml", "PKG-INFO", "CMakeLists.txt", "src", "fonts", "tools", "LICENSE",
        "README.md"}, inside
    assert {path for path in inside if path.parts[0] == "tools"} == {
        pathlib.PurePosixPath("tools/fetch-source")}

    site, python = fresh_venv(tmp_path / "venv", sdist)
    pages = tmp_path / "pages"
    pages.mkdir()
    (mapped, _), _ = run_installed(python, RENDER_AND_MAP, cwd=pages)
    [module] = [path for path in mapped if pathlib.Path(path).name.startswith("_kestrine_core.")]
    assert pathlib.Path(module).parent == site
    check_pages(pages)
