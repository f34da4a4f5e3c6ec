"""The libraries under src/ depend on each other in one direction only.

The allowed graph, from the top down. `py` is the binding layer and may use every library; it is
the only code that includes Python.h. Below it come the three renderers, `render_raster`,
`render_svg` and `render_pdf`, which never include one another: what two of them share lives
further down. `math` typesets with `text`, which shapes with fonts described by `core`, the
scene model. `codec` (deflate, PNG, APNG, GIF) encodes pixels and knows no scenes. `color`,
`layout` and `numerics` are leaves beside them, and `util` is the floor everything stands on.
A library may include its own headers, the standard library and outside libraries freely.
"""
import pathlib
import re

import pytest

SRC = pathlib.Path(__file__).resolve().parent.parent / "src"

ALLOWED = {
    "util": set(),
    "color": {"util"},
    "layout": {"util"},
    "numerics": {"util"},
    "codec": {"util"},
    "core": {"util"},
    "text": {"core", "util"},
    "math": {"text", "core", "util"},
    "render_raster": {"codec", "text", "core", "util"},
    "render_svg": {"codec", "core", "util"},
    "render_pdf": {"codec", "text", "core", "util"},
    "py": {"render_raster", "render_svg", "render_pdf", "math", "text", "codec", "core", "color",
           "layout", "numerics", "util"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)


def forbidden_includes(src):
    """(file, included header) for every include that goes against ALLOWED, and every file
    outside py/ that includes Python.h."""
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp"}:
            continue
        library = path.relative_to(src).parts[0]
        for header in INCLUDE.findall(path.read_text()):
            target = header.split("/")[0]
            if header == "Python.h" and library != "py":
                found.append((str(path.relative_to(src)), header))
            elif "/" in header and (src / target).is_dir() and target != library:
                if target not in ALLOWED.get(library, set()):
                    found.append((str(path.relative_to(src)), header))
    return found


def test_every_library_is_in_the_graph():
    assert {path.name for path in SRC.iterdir() if path.is_dir()} == set(ALLOWED)


def test_includes_follow_the_graph():
    assert forbidden_includes(SRC) == []


@pytest.mark.parametrize("library, header", [
    ("render_svg", "render_raster/image_draw.h"),  # sideways between renderers
    ("core", "text/face.h"),                        # upward
    ("text", "Python.h"),                           # the interpreter below the binding layer
])
def test_a_planted_include_is_caught(tmp_path, library, header):
    for name in ALLOWED:
        (tmp_path / name).mkdir()
    (tmp_path / "render_raster" / "image_draw.h").write_text("#pragma once\n")
    (tmp_path / "text" / "face.h").write_text("#pragma once\n")
    (tmp_path / library / "planted.cpp").write_text(f'#include <vector>\n#include "{header}"\n')
    assert forbidden_includes(tmp_path) == [(f"{library}/planted.cpp", header)]
