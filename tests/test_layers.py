"""The libraries under src/ depend on each other in one direction only.

The allowed graph, from the top down. `py` is the binding layer and may use every library; it is
the only code that includes Python.h. Below it come the three renderers, `render_raster`,
`render_svg` and `render_pdf`, which never include one another: what two of them share lives
further down. `math` typesets with `text`, which shapes with fonts described by `core`, the
scene model. `codec` (deflate, PNG, APNG, GIF) encodes pixels and knows no scenes. `color`,
`layout` and `numerics` are leaves beside them, and `util` is the floor everything stands on.
A library may include its own headers, the standard library and outside libraries freely.

Each src/<library>/CMakeLists.txt declares the same graph to the build, as the kestrine_* targets
its target links: every declared link must be an edge of the graph, and every library whose
headers a library includes must be among its links or theirs (a link brings its own links along).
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
    "render_svg": {"codec", "text", "core", "util"},
    "render_pdf": {"codec", "text", "core", "util"},
    "py": {"render_raster", "render_svg", "render_pdf", "math", "text", "codec", "core", "color",
           "layout", "numerics", "util"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)


def includes(src):
    """(file, its library, included header, the library of src/ the header belongs to or None)
    for every include of every source file."""
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp"}:
            continue
        library = path.relative_to(src).parts[0]
        for header in INCLUDE.findall(path.read_text()):
            target = header.split("/")[0]
            other = target if "/" in header and (src / target).is_dir() else None
            yield str(path.relative_to(src)), library, header, other


def forbidden_includes(src):
    """(file, included header) for every include that goes against ALLOWED, and every file
    outside py/ that includes Python.h."""
    found = []
    for file, library, header, other in includes(src):
        if header == "Python.h" and library != "py":
            found.append((file, header))
        elif other not in (None, library) and other not in ALLOWED.get(library, set()):
            found.append((file, header))
    return found


def included_libraries(src):
    """{library: the other libraries of src/ whose headers its files include}."""
    included = {path.name: set() for path in src.iterdir() if path.is_dir()}
    for _, library, _, other in includes(src):
        if other not in (None, library):
            included[library].add(other)
    return included


# The target a CMakeLists.txt makes, and the arguments of each target_link_libraries call: the
# call may run over several lines, and no argument holds a parenthesis.
CMAKE_TARGET = re.compile(r"^\s*(?:Python_)?add_library\(\s*(\w+)", re.M)
CMAKE_LINKS = re.compile(r"target_link_libraries\(\s*(\w+)([^)]*)\)")


def declared_links(src):
    """{library: the libraries of src/ its CMake target links}, read from each CMakeLists.txt,
    whose comments are dropped first."""
    texts = {}
    for path in sorted(src.glob("*/CMakeLists.txt")):
        texts[path.parent.name] = re.sub(r"#[^\n]*", "", path.read_text())
    library_of = {}
    for library, text in texts.items():
        [target] = CMAKE_TARGET.findall(text)
        library_of[target] = library
    links = {}
    for library, text in texts.items():
        links[library] = set()
        for target, arguments in CMAKE_LINKS.findall(text):
            assert library_of.get(target) == library, f"{library}/CMakeLists.txt links for {target}"
            for name in arguments.split():
                if name.startswith("kestrine_"):
                    assert name in library_of, f"{library}/CMakeLists.txt links {name}, made nowhere"
                    links[library].add(library_of[name])
    return links


def link_disagreements(src):
    """(library, other library, why) for every declared link that is no edge of ALLOWED and
    every included library that the declared links do not bring."""
    links = declared_links(src)
    included = included_libraries(src)
    found = []
    for library in sorted(links):
        for other in sorted(links[library] - ALLOWED.get(library, set())):
            found.append((library, other, "linked, not allowed"))
        reached = set()
        frontier = set(links[library])
        while frontier:
            other = frontier.pop()
            reached.add(other)
            frontier |= links[other] - reached
        for other in sorted(included[library] - reached):
            found.append((library, other, "included, not linked"))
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


def test_cmake_links_follow_the_graph():
    assert link_disagreements(SRC) == []


def test_every_library_has_a_cmake_target():
    assert set(declared_links(SRC)) == set(ALLOWED)


PLANTED_CMAKE = {
    "util": "add_library(kestrine_util STATIC a.cpp)\n",
    "codec": "add_library(kestrine_codec STATIC a.cpp)\n",
    "core": "add_library(kestrine_core STATIC a.cpp)\n"
            "target_link_libraries(kestrine_core PUBLIC kestrine_util)\n",
    "text": "add_library(kestrine_text STATIC a.cpp)\n"
            "target_link_libraries(kestrine_text PUBLIC kestrine_core # the scene model\n"
            "                      harfbuzz)\n",
    "render_svg": "add_library(kestrine_svg STATIC a.cpp)\n"
                  "target_link_libraries(kestrine_svg PUBLIC kestrine_core)\n",
}


@pytest.mark.parametrize("library, cmake, include, expected", [
    # text reaches util through core
    ("text", None, "util/utf8.h", []),
    # a link up the graph, from a library that may use util alone
    ("codec", "add_library(kestrine_codec STATIC a.cpp)\n"
              "target_link_libraries(kestrine_codec PUBLIC kestrine_util\n  kestrine_text)\n",
     None, [("codec", "text", "linked, not allowed")]),
    # an allowed include whose library is not linked
    ("render_svg", None, "codec/deflate.h", [("render_svg", "codec", "included, not linked")]),
    # a link named only in a comment is no link
    ("core", "add_library(kestrine_core STATIC a.cpp)\n"
             "target_link_libraries(kestrine_core PUBLIC TBB::tbb # (not kestrine_util)\n)\n",
     "util/utf8.h", [("core", "util", "included, not linked")]),
])
def test_a_planted_link_disagreement_is_caught(tmp_path, library, cmake, include, expected):
    for name, text in PLANTED_CMAKE.items():
        (tmp_path / name).mkdir()
        (tmp_path / name / "CMakeLists.txt").write_text(text)
    if cmake is not None:
        (tmp_path / library / "CMakeLists.txt").write_text(cmake)
    if include is not None:
        (tmp_path / library / "planted.cpp").write_text(f'#include "{include}"\n')
    assert link_disagreements(tmp_path) == expected
