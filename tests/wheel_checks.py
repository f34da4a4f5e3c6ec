"""What a built wheel must show, installed into a venv beside the source tree (test_wheel.py) or
into a minimal root file system (wheel_rootfs.py): of the system it is installed on, it needs
only RUNTIME, the C library family and the C++ runtime. Two views prove it: the dynamic section
of every ELF file in the wheel, and the shared objects the process of the installed module maps
once it has drawn text, which also shows libraries opened at run time, which no dynamic section
lists. Also the means to install a wheel, or a source distribution, into a fresh venv
and to run code with it there, away from the source tree."""
import io
import json
import os
import pathlib
import re
import subprocess
import sys
import textwrap
import xml.etree.ElementTree as ET

import numpy as np
from elftools.elf.dynamic import DynamicSection
from elftools.elf.elffile import ELFFile
from PIL import Image
from pypdf import PdfReader

# Where the repair puts the libraries it copies in, beside the module in site-packages.
LIBS_DIR = "kestrine_core.libs"
# What a wheel may take from the system it is installed on: the C library family, whose parts
# come from one build, and the C++ runtime, which a process holds only once.
RUNTIME = re.compile(r"(libc|libm|libpthread|libdl|librt)\.so\.\d+|ld-linux[-\w.]*\.so\.\d+"
                     r"|libstdc\+\+\.so\.6|libgcc_s\.so\.1")

# Run by the installed wheel's interpreter in a folder of its own: reads the font configuration,
# draws text into a PNG, an SVG and a PDF written there, and prints as one line of JSON the
# files its process maps and the interpreter's prefix.
RENDER_AND_MAP = """\
import _kestrine_core as core
core.set_sans_serif(["DejaVu Sans", "Liberation Sans"])
scene = core.Scene(120, 40)
scene.add_text(6, 24, "Wheel", 14)
pages = {"png": scene.to_png(dpi=72), "svg": scene.to_svg().encode(), "pdf": scene.to_pdf()}
for kind, data in pages.items():
    with open(f"page.{kind}", "wb") as out:
        out.write(data)
with open("/proc/self/maps") as maps:
    mapped = sorted({line.split(None, 5)[5].strip() for line in maps
                     if len(line.split(None, 5)) == 6})
import json, sys
print(json.dumps([mapped, sys.base_prefix]))
"""


def dynamic_tags(path, *kinds):
    """The values of the dynamic section entries of the ELF file `path` of each kind, in order
    (DT_NEEDED gives library names, DT_SONAME its own)."""
    with open(path, "rb") as data:
        for section in ELFFile(data).iter_sections():
            if isinstance(section, DynamicSection):
                return [[getattr(tag, kind[3:].lower()) for tag in section.iter_tags(kind)]
                        for kind in kinds]
    return [[] for _ in kinds]


def soname(path):
    """The name the shared object `path` goes by: its DT_SONAME, else its file name."""
    [names] = dynamic_tags(path, "DT_SONAME")
    return names[0] if names else path.name


def dynamic_needs(path):
    """The DT_NEEDED names of the ELF file `path` and the folders of its run path, with $ORIGIN
    put in."""
    needed, rpath, runpath = dynamic_tags(path, "DT_NEEDED", "DT_RPATH", "DT_RUNPATH")
    origin = str(path.parent)
    return needed, [pathlib.Path(entry.replace("${ORIGIN}", origin).replace("$ORIGIN", origin))
                    for paths in rpath + runpath for entry in paths.split(":") if entry]


def system_needs(tree):
    """The ELF files below `tree`, and for each library one of them needs that is neither in a
    folder of its run path inside `tree` nor part of RUNTIME, the line "FILE needs LIBRARY"."""
    elf_files, offenders = [], []
    for path in sorted(tree.rglob("*")):
        if not path.is_file() or path.read_bytes()[:4] != b"\x7fELF":
            continue
        elf_files.append(path.relative_to(tree).as_posix())
        needed, folders = dynamic_needs(path)
        inside = [folder.resolve() for folder in folders
                  if folder.resolve().is_relative_to(tree.resolve())]
        for name in needed:
            if not RUNTIME.fullmatch(name) and not any((folder / name).is_file()
                                                       for folder in inside):
                offenders.append(f"{elf_files[-1]} needs {name}")
    return elf_files, offenders


def foreign_objects(mapped, site, interpreter, root=pathlib.Path("/")):
    """The shared objects among the files `mapped` by a process (seen from `root`) that come
    neither from the installed wheel's `site`, nor from the `interpreter`, nor from RUNTIME.
    Asserts that the wheel's libraries are among them, so that the view is not empty."""
    shared = [pathlib.Path(path) for path in mapped if re.search(r"\.so(\.|$)", path)]
    assert any(path.parent == pathlib.Path(site) / LIBS_DIR for path in shared), shared
    # A mapping names the file, such as libstdc++.so.6.0.30; the library goes by its soname.
    return [str(path) for path in shared
            if not path.is_relative_to(site) and not path.is_relative_to(interpreter)
            and not RUNTIME.fullmatch(soname(root / path.relative_to("/")))]


def check_pages(folder):
    """Each page RENDER_AND_MAP wrote into `folder` holds the shaped text."""
    pixels = np.asarray(Image.open(io.BytesIO((folder / "page.png").read_bytes())))
    assert (pixels[10:26, 6:50, 0] < 100).any()
    [text] = ET.parse(folder / "page.svg").getroot().iter("{http://www.w3.org/2000/svg}text")
    advances = [float(x) for x in text.get("x").split()]
    assert text.text == "Wheel" and advances == sorted(set(advances))
    assert PdfReader(folder / "page.pdf").pages[0].extract_text() == "Wheel"


def run(command, **kwargs):
    """Runs `command`, which must succeed, and returns its result with the output as text."""
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    assert result.returncode == 0, (result.stdout + result.stderr)[-4000:]
    return result


def outside_environment(env=None):
    """This process's environment, less what points at the source tree's development build, and
    with `env` added."""
    child_env = {key: value for key, value in os.environ.items()
                 if key not in ("PYTHONPATH", "LD_LIBRARY_PATH", "LD_PRELOAD")}
    child_env.update(env or {})
    return child_env


def fresh_venv(folder, *install):
    """The site-packages folder and interpreter of a venv, made in `folder` from the running
    interpreter, into which pip installs what the arguments `install` name, without
    dependencies: a wheel, or a source distribution that pip builds first."""
    run([sys.executable, "-m", "venv", "--without-pip", folder])
    python = folder / "bin" / "python"
    run([sys.executable, "-m", "pip", "--python", python, "install", "-q", "--no-deps", *install],
        env=outside_environment())
    site = run([python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"])
    return pathlib.Path(site.stdout.strip()), python


def run_installed(python, code, cwd, env=None):
    """Runs `code` with the venv's interpreter away from the source tree and the development
    build; the code prints one line of JSON, which comes back with the child's stderr."""
    result = run([python, "-c", textwrap.dedent(code)], cwd=cwd,
                 env=outside_environment(env))
    return json.loads(result.stdout.strip().splitlines()[-1]), result.stderr
