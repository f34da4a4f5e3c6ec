"""The wheel of `make wheel` for the running interpreter, cp313t on the free-threaded build and
cp313 on the build with the GIL (`make test-packaging` proves both), stands on
its own: installed into a fresh virtual environment outside the source tree, it imports, renders,
reads a font configuration through its own fontconfig, and loads the libraries it carries instead
of the system's. Of the system it needs only the C library family and the C++ runtime
(wheel_checks.py).

pip builds the wheel from this checkout (`pip wheel .`, as `pip install .` does), so these tests
also prove the build from a checkout; test_sdist.py proves the one from the source distribution."""
import json
import os
import pathlib
import re
import shutil
import sysconfig
import textwrap
import zipfile

import pytest
from packaging.tags import sys_tags
from packaging.utils import parse_wheel_filename

from font_config import FONTS, renamed_font, write_config
from pictures import decode_png
from wheel_checks import (LIBS_DIR, RENDER_AND_MAP, check_pages, foreign_objects, fresh_venv,
                          run, run_installed, system_needs)

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The module's own needs, and two that auditwheel's policy would leave to the system.
BUNDLED = ["libfontconfig", "libtbb", "libgif", "libexpat", "libz"]
# The wheel of `make wheel` that the running interpreter installs, and the venv that builds it.
WHEEL_KIND, WHEEL_VENV = (("free-threaded", ".venv") if sysconfig.get_config_var("Py_GIL_DISABLED")
                          else ("gil", ".venv-gil"))

pytestmark = [
    pytest.mark.packaging,
    pytest.mark.skipif(os.environ.get("KESTRINE_SANITIZED") == "1",
                       reason="the wheel holds the release build; the uninstrumented run "
                              "checks it"),
    pytest.mark.skipif(not (shutil.which("make") and shutil.which("ldd")
                            and (ROOT / WHEEL_VENV / "bin" / "auditwheel").exists()),
                       reason="wheel tooling unavailable: needs make, ldd and the venv's "
                              "auditwheel (tools/requirements.txt)"),
]


@pytest.fixture(scope="module")
def wheels(tmp_path_factory):
    """The wheels `make wheel` writes for the running interpreter: one, which it can install."""
    dist = tmp_path_factory.mktemp("dist")
    # The tests run in a venv that bootstrapping would remake if the requirements had changed.
    run(["make", "-o", "bootstrap", "-o", "bootstrap-gil", "wheel", f"WHEELS={WHEEL_KIND}",
         f"DIST={dist}"], cwd=ROOT)
    built = sorted(dist.glob("*.whl"))
    [wheel] = built
    _, _, _, tags = parse_wheel_filename(wheel.name)
    assert "-manylinux_" in wheel.name and not tags.isdisjoint(sys_tags()), wheel.name
    return built


@pytest.fixture(scope="module")
def venv(wheels, tmp_path_factory):
    """The site-packages directory and interpreter of a fresh venv holding only the wheel."""
    [wheel] = wheels
    return fresh_venv(tmp_path_factory.mktemp("wheel") / "venv", "--no-index", wheel)


def test_installed_wheel_renders(venv, tmp_path):
    site, python = venv
    png = tmp_path / "page.png"
    found, stderr = run_installed(python, f"""\
        import json
        import _kestrine_core as core
        scene = core.Scene(40, 30)
        scene.add_path([(5, 5), (35, 5), (35, 25), (5, 25)], fill_color=(200, 30, 30, 255),
                       close=True)
        scene.add_text(6, 20, "Wheel", 9)
        with open({str(png)!r}, "wb") as out:
            out.write(scene.to_png(dpi=72))
        print(json.dumps(core.__file__))
        """, cwd=tmp_path)
    assert pathlib.Path(found).parent == site
    # The bundled fontconfig found the host's configuration where the system's would.
    assert "Fontconfig" not in stderr
    pixels = decode_png(png.read_bytes())
    assert tuple(pixels[7, 33]) == (200, 30, 30, 255)
    assert tuple(pixels[2, 2]) == (255, 255, 255, 255)
    # The text is dark on the red box.
    assert (pixels[12:21, 6:30, 0] < 100).any()


def test_installed_wheel_reads_font_configuration(venv, tmp_path):
    _, python = venv
    config = write_config(tmp_path, {"WheelSans.ttf": renamed_font(
        FONTS / "LiberationSans-Regular.ttf", "Kestrel Wheel", "Regular",
        "KestrelWheel-Regular")})
    found, _ = run_installed(python, """\
        import json
        import _kestrine_core as core
        core.set_sans_serif(["Kestrel Wheel"])
        configured = core.resolved_font_name()
        core.set_sans_serif(["Nowhere"])
        print(json.dumps([configured, core.resolved_font_name()]))
        """, cwd=tmp_path, env={"FONTCONFIG_FILE": str(config)})
    # A family only the configuration names, then the embedded face for one no host has.
    assert found == ["Kestrel Wheel", "Liberation Sans"]


def test_installed_module_loads_the_bundled_libraries(venv):
    site, _ = venv
    [module] = site.glob("_kestrine_core.*.so")
    ldd = run(["ldd", module], env={"PATH": os.environ["PATH"]}).stdout
    assert "not found" not in ldd
    resolved = [line.strip().split(" => ") for line in ldd.splitlines() if " => " in line]
    for library in BUNDLED:
        # The system's copy under its own name, or auditwheel's under a hashed one.
        paths = [pathlib.Path(path.split(" (")[0]) for name, path in resolved
                 if re.fullmatch(rf"{library}(-[0-9a-f]{{8}})?\.so\..*", name)]
        assert len(paths) == 1 and paths[0].parent == site / LIBS_DIR, (library, ldd)


def test_installed_wheel_carries_the_stub(venv):
    site, _ = venv
    installed = site / "_kestrine_core-stubs" / "__init__.pyi"
    assert installed.read_text() == (ROOT / "src" / "py" / "_kestrine_core.pyi").read_text()


def test_installed_wheel_carries_every_licence(venv):
    """Ours, the embedded faces' and those of the libraries compiled in, with the SPDX expression
    that names them all, and those of the libraries bundled beside the module, read through the
    installed distribution's metadata."""
    _, python = venv
    found = json.loads(run([python, "-c", textwrap.dedent("""\
        import json
        from importlib.metadata import distribution
        dist = distribution("kestrine-core")
        files = [str(f) for f in dist.files if "/licenses/" in str(f)]
        print(json.dumps([dist.metadata["License-Expression"], files]))
        """)], cwd=ROOT.parent).stdout)
    expression, files = found
    assert expression == ("BSD-3-Clause AND OFL-1.1 AND Bitstream-Vera AND Zlib AND "
                          "MIT-Modern-Variant AND Apache-2.0")
    names = {pathlib.PurePosixPath(f).relative_to(pathlib.PurePosixPath(f).parts[0]).as_posix()
             for f in files}
    assert {"licenses/LICENSE", "licenses/zlib-ng/LICENSE.md", "licenses/blend2d/LICENSE.md",
            "licenses/asmjit/LICENSE.md", "licenses/harfbuzz/COPYING",
            "licenses/sheenbidi/LICENSE",
            "licenses/fonts/LICENSE-LiberationSans.txt"} <= names, names
    # The Debian copyright file of the package behind each bundled library, whatever suffix the
    # release gives the package's name.
    copyrights = {match[1] for name in names
                  if (match := re.fullmatch(r"licenses/debian/([^/]+)/copyright", name))}
    for package in ["libfontconfig", "libfreetype", "libpng", "libbrotli", "libexpat", "zlib1g",
                    "libtbb", "libgif"]:
        assert any(found.startswith(package) for found in copyrights), (package, copyrights)


def test_every_elf_file_of_each_wheel_needs_only_the_runtimes(wheels, tmp_path):
    for wheel in wheels:
        tree = tmp_path / wheel.stem
        with zipfile.ZipFile(wheel) as archive:
            archive.extractall(tree)
        elf_files, offenders = system_needs(tree)
        # The module and the libraries bundled for it were all read.
        assert any(re.fullmatch(r"_kestrine_core\.[^/]*\.so", name) for name in elf_files)
        for library in BUNDLED:
            assert any(re.fullmatch(rf"{LIBS_DIR}/{library}-[0-9a-f]{{8}}\.so\..*", name)
                       for name in elf_files), (library, elf_files)
        assert offenders == [], f"{wheel.name}: " + "; ".join(offenders)


def test_installed_module_maps_nothing_else_from_the_system(venv, tmp_path):
    """After the module has read the font configuration and drawn text into a PNG, an SVG and a
    PDF, every shared object in its process comes from the interpreter, the wheel or the
    runtimes."""
    site, python = venv
    (mapped, interpreter), _ = run_installed(python, RENDER_AND_MAP, cwd=tmp_path)
    assert foreign_objects(mapped, site, interpreter) == []
    check_pages(tmp_path)
