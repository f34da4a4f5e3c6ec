"""Font settings, selectors and resolution against font configurations the tests write."""
import hashlib
import io
import sys
import textwrap

import numpy as np
import pytest
from fontTools.ttLib import TTFont

import _kestrine_core as core
from address_limit import ROOM, skip_if_sanitized
from font_config import (FONTS, SPOILERS, damaged_font, renamed_font, run_with_config, write_config,
                         write_fonts)

EMBEDDED_NAMES = [("body", "LiberationSans-Regular"), ("body-bold", "LiberationSans-Bold"),
                  ("body-italic", "LiberationSans-Italic"),
                  ("body-bolditalic", "LiberationSans-BoldItalic")]
DEFAULT_LIST = ["Arial", "Helvetica", "Liberation Sans"]
# A list that names no installed family: the embedded Liberation Sans faces on every host.
NOWHERE = ["No Such Family"]


@pytest.fixture
def settings():
    """Restores the process-wide font settings after a test that changes them."""
    families, fontset = core.get_sans_serif(), core.get_mathtext_fontset()
    yield
    core.set_sans_serif(families)
    core.set_mathtext_fontset(fontset)


@pytest.fixture(scope="module")
def kestrel_fonts():
    """Liberation Sans Regular and Bold renamed to a family no host has."""
    return {
        "KestrelSans-Regular.ttf": renamed_font(FONTS / "LiberationSans-Regular.ttf",
                                                "Kestrel Sans", "Regular", "KestrelSans-Regular"),
        "KestrelSans-Bold.ttf": renamed_font(FONTS / "LiberationSans-Bold.ttf", "Kestrel Sans",
                                             "Bold", "KestrelSans-Bold"),
    }


def host_fonts(kestrel_fonts):
    """A host with Fira Math (an upright face only), Kestrel Sans (regular and bold) and the
    symbol subset of DejaVu Sans; no Arial, no Helvetica."""
    return {"FiraMath-Regular.otf": "FiraMath-Regular.otf",
            "DejaVuSans-Symbols.ttf": "DejaVuSans-Symbols.ttf", **kestrel_fonts}


def sha(data):
    return hashlib.sha256(data).hexdigest()


# Preferred list -> (resolved family, PostScript names of body, bold, italic, bold italic,
# file behind the regular face).
RESOLUTION = [
    ([], "Liberation Sans",
     ["LiberationSans", "LiberationSans-Bold", "LiberationSans-Italic",
      "LiberationSans-BoldItalic"], "embedded:LiberationSans-Regular.ttf"),
    (["Fira Math"], "Fira Math", ["FiraMath-Regular"] * 4, "host:FiraMath-Regular.otf"),
    (["Kestrel Sans"], "Kestrel Sans",
     ["KestrelSans-Regular", "KestrelSans-Bold", "KestrelSans-Regular", "KestrelSans-Bold"],
     "host:KestrelSans-Regular.ttf"),
    (["Nowhere", "kestrel sans", "Kestrel Sans", "Fira Math"], "Kestrel Sans",
     ["KestrelSans-Regular", "KestrelSans-Bold", "KestrelSans-Regular", "KestrelSans-Bold"],
     "host:KestrelSans-Regular.ttf"),
    (["Nowhere", "sans-serif"], "Liberation Sans", [name for _, name in EMBEDDED_NAMES],
     "embedded:LiberationSans-Regular.ttf"),
]


@pytest.fixture(scope="module")
def resolutions(tmp_path_factory, kestrel_fonts):
    config = write_config(tmp_path_factory.mktemp("host"), host_fonts(kestrel_fonts))
    return run_with_config(config, f"""
        import hashlib
        found = {{"initial": [core.get_sans_serif(), core.get_mathtext_fontset()]}}
        for families in {[case[0] for case in RESOLUTION]!r}:
            core.set_sans_serif(families)
            found[repr(families)] = [core.get_sans_serif(), core.resolved_font_name(),
                                     [name for _, name in core.resolved_font_variants()],
                                     hashlib.sha256(core.body_font_bytes()).hexdigest()]
        report(found)
    """)


def test_initial_settings(resolutions):
    assert resolutions["initial"] == [DEFAULT_LIST, "sans"]


@pytest.mark.parametrize("families, family, names, source", RESOLUTION)
def test_resolution_on_a_written_host(resolutions, kestrel_fonts, families, family, names,
                                      source):
    listed, resolved, variants, digest = resolutions[repr(families)]
    assert listed == (families or DEFAULT_LIST)
    assert (resolved, variants) == (family, names)
    where, name = source.split(":")
    expected = kestrel_fonts.get(name) or (FONTS / name).read_bytes()
    assert digest == sha(expected)


def test_standard_directories_when_no_configuration_can_be_read(tmp_path, kestrel_fonts):
    home = tmp_path / "home"
    write_fonts(home / ".local/share/fonts", {
        "HomeSans.ttf": renamed_font(FONTS / "LiberationSans-Regular.ttf", "Kestrel Home",
                                     "Regular", "KestrelHome-Regular")})
    found = run_with_config(tmp_path / "missing.conf", """
        core.set_sans_serif(["Kestrel Home"])
        report(core.resolved_font_variants()[0])
    """, env={"HOME": str(home)})
    assert found == ["body", "KestrelHome-Regular"]


# Child code: observe(families) sets the preferred list and reports what every call that uses
# the regular body face sees: the names, the bytes, the metrics, and the font files that the SVG
# and the PDF of a label embed, read back with ElementTree and pypdf.
OBSERVE = textwrap.dedent("""
    import base64, hashlib, io, re
    import xml.etree.ElementTree as ET
    import pypdf

    def sha(data):
        return hashlib.sha256(data).hexdigest()

    def embedded(scene):
        root = ET.fromstring(scene.to_svg())
        style = "".join(e.text for e in root.iter("{http://www.w3.org/2000/svg}style"))
        page = pypdf.PdfReader(io.BytesIO(scene.to_pdf())).pages[0]
        fonts = page["/Resources"]["/Font"].values() if "/Font" in page["/Resources"] else []
        return ([sha(base64.b64decode(data)) for data in re.findall(r"base64,([^)]*)\\)", style)],
                sorted(str(font.get_object()["/BaseFont"]).split("+")[1] for font in fonts))

    def observe(families):
        core.set_sans_serif(families)
        scene = core.Scene(200, 50)
        scene.add_text(10, 30, "Hamburg", 20)
        svg, pdf = embedded(scene)
        return {"name": core.resolved_font_name(),
                "postscript": core.resolved_font_variants()[0][1],
                "bytes": sha(core.body_font_bytes()),
                "measure_text": scene.measure_text("Hamburg", 20),
                "font_vmetrics": scene.font_vmetrics(20),
                "text_decorations": scene.text_decorations(20),
                "svg": svg, "pdf": pdf}
""")


def observing(code):
    """`code` (indented as a test writes it) after OBSERVE."""
    return OBSERVE + textwrap.dedent(code)


SPOILED = list(SPOILERS)


@pytest.fixture(scope="module")
def spoiled(tmp_path_factory, kestrel_fonts):
    """What the text calls see on a host whose font files turned hostile after the scan (one
    family per spoiler, named "Spoiled <kind>"; "Spoiled swapped" holds the file of Kestrel Sans
    Bold, and the other way round), and whose "Arial" was listed damaged."""
    regular = FONTS / "LiberationSans-Regular.ttf"
    spoilable = {f"{kind}.ttf": renamed_font(regular, f"Spoiled {kind}", "Regular", "Spoiled")
                 for kind in [*SPOILED, "swapped"]}
    arial = damaged_font(renamed_font(regular, "Arial", "Regular", "ArialMT"))
    root = tmp_path_factory.mktemp("spoiled")
    config = write_config(root, {**host_fonts(kestrel_fonts), **spoilable, "Arial.ttf": arial})
    return run_with_config(config, observing(f"""
        import pathlib
        import font_config
        font_dir = pathlib.Path({str(root / "fonts")!r})
        core.resolved_font_name()  # the database is read now, with these files in place
        for kind, spoil in font_config.SPOILERS.items():
            spoil(font_dir / f"{{kind}}.ttf")
        font_config.swap(font_dir / "swapped.ttf", font_dir / "KestrelSans-Bold.ttf")
        found = {{"Fira Math": observe(["Fira Math"]), "embedded": observe(["Nowhere"]),
                  "default list": observe([])}}
        for kind in {[*SPOILED, "swapped"]!r}:
            found[kind] = [observe([f"Spoiled {{kind}}", "Fira Math"]),
                           observe([f"Spoiled {{kind}}"])]
        report(found)
    """))


def test_faces_the_spoiled_files_are_compared_with(spoiled):
    fira, embedded = sha((FONTS / "FiraMath-Regular.otf").read_bytes()), sha(
        (FONTS / "LiberationSans-Regular.ttf").read_bytes())
    assert {key: spoiled["Fira Math"][key] for key in ("name", "bytes", "svg", "pdf")} == {
        "name": "Fira Math", "bytes": fira, "svg": [fira], "pdf": ["FiraMath-Regular"]}
    assert {key: spoiled["embedded"][key] for key in ("name", "bytes", "svg", "pdf")} == {
        "name": "Liberation Sans", "bytes": embedded, "svg": [embedded],
        "pdf": ["LiberationSans"]}


@pytest.mark.parametrize("kind", SPOILED)
def test_every_call_passes_over_a_spoiled_font_file(spoiled, kind):
    """The face counts as not installed: the next family serves, then the embedded face, and
    names, bytes, metrics and both exports agree on it."""
    next_family, nothing_left = spoiled[kind]
    assert next_family == spoiled["Fira Math"]
    assert nothing_left == spoiled["embedded"]


def test_a_damaged_file_listed_under_a_default_family_is_passed_over(spoiled):
    found, embedded = spoiled["default list"], spoiled["embedded"]
    assert found["name"] == "Liberation Sans"  # not "Arial"
    assert found == {**embedded, "postscript": "LiberationSans"}  # named by its own tables


def test_a_swapped_file_serves_with_its_bytes(spoiled, kestrel_fonts):
    """Resolution goes by the database's record, drawing by the bytes found in its place."""
    found, _ = spoiled["swapped"]
    bold = sha(kestrel_fonts["KestrelSans-Bold.ttf"])
    assert (found["name"], found["bytes"], found["svg"], found["pdf"]) == (
        "Spoiled swapped", bold, [bold], ["KestrelSans-Bold"])


@pytest.mark.parametrize("kind", ["damaged", "FIFO", "8 GiB"])
def test_the_fallback_chain_passes_over_a_spoiled_font_file(tmp_path, kind):
    """The first fallback family turns hostile before the chain is built; the chain goes on to
    the next one, which has the character."""
    symbols = FONTS / "DejaVuSans-Symbols.ttf"
    second = renamed_font(symbols, "Noto Sans Symbols 2", "Regular", "NotoSansSymbols2")
    config = write_config(tmp_path, {
        "first.ttf": renamed_font(symbols, "DejaVu Sans", "Book", "DejaVuSans"),
        "second.ttf": second})
    found = run_with_config(config, observing(f"""
        import pathlib
        import font_config
        core.set_sans_serif(["Nowhere"])
        core.resolved_font_name()  # the database is read now; the chain is built on first need
        font_config.SPOILERS[{kind!r}](pathlib.Path({str(tmp_path / "fonts" / "first.ttf")!r}))
        scene = core.Scene(100, 50)
        scene.add_text(10, 30, "\u2318", 20)
        report([scene.missing_glyphs("\u2318"), embedded(scene)])
    """))
    assert found == [[], [[sha(second)], ["NotoSansSymbols2"]]]


def test_a_fifo_behind_a_family_blocks_no_thread(tmp_path, kestrel_fonts):
    """The regular face of Kestrel Sans becomes a FIFO after the scan. One thread makes the body
    faces resolve again while another adds text: were the FIFO opened waiting for a writer, the
    first thread would stay stuck, and the second with it if a lock were held meanwhile."""
    config = write_config(tmp_path, host_fonts(kestrel_fonts))
    found = run_with_config(config, f"""
        import os, pathlib, threading
        core.set_sans_serif(["Kestrel Sans"])
        core.resolved_font_name()
        path = pathlib.Path({str(tmp_path / "fonts" / "KestrelSans-Regular.ttf")!r})
        path.unlink()
        os.mkfifo(path)
        emptied, found = threading.Event(), {{}}

        def resolve():
            core.set_sans_serif(["Kestrel Sans"])
            emptied.set()
            found["resolve"] = [core.resolved_font_name(),
                                core.Scene(10, 10).measure_text("abc", 10) > 0]

        def write():
            emptied.wait()
            scene = core.Scene(100, 50)
            for _ in range(50):
                scene.add_text(0, 20, "abc", 10, font="body-bold")
            found["write"] = core.resolved_font_variants()[1]

        threads = [threading.Thread(target=work, daemon=True) for work in (resolve, write)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=60)  # a guard against a hang, not a measurement
        report([[thread.is_alive() for thread in threads], found])
        sys.stdout.flush()
        os._exit(0)  # a stuck thread would keep the interpreter from ending
    """)
    assert found == [[False, False], {"resolve": ["Liberation Sans", True],
                                      "write": ["body-bold", "KestrelSans-Bold"]}]


@skip_if_sanitized
def test_a_font_beyond_the_memory_available_is_passed_over(tmp_path, kestrel_fonts):
    """A listed file of 3 GiB (below what a face can be) in a process that can take 2 GiB more
    counts as not found: resolution goes on to the next family instead of failing."""
    config = write_config(tmp_path, host_fonts(kestrel_fonts))
    found = run_with_config(config, f"""
        import os, pathlib, resource
        core.resolved_font_name()
        os.truncate(pathlib.Path({str(tmp_path / "fonts" / "KestrelSans-Regular.ttf")!r}), 3 * 2**30)
        occupied = int(open("/proc/self/statm").read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
        resource.setrlimit(resource.RLIMIT_AS, (occupied + {ROOM}, occupied + {ROOM}))
        core.set_sans_serif(["Kestrel Sans", "Fira Math"])
        report([core.resolved_font_name(), core.Scene(10, 10).measure_text("abc", 10) > 0])
    """)
    assert found == ["Fira Math", True]


# How the file behind Kestrel Sans changes between two resolutions -> the font files that the
# exports of a scene holding text of both then embed.
CHANGES = [("unchanged", 1), ("touched", 1), ("rewritten with other bytes", 2)]


@pytest.mark.parametrize("change, files", CHANGES)
def test_exports_embed_each_font_file_once_by_content(tmp_path, kestrel_fonts, change, files):
    config = write_config(tmp_path, host_fonts(kestrel_fonts))
    other = tmp_path / "other.ttf"
    other.write_bytes(renamed_font(FONTS / "LiberationSans-Regular.ttf", "Kestrel Sans", "Regular",
                                   "Other"))
    found = run_with_config(config, observing(f"""
        import os, pathlib
        path = pathlib.Path({str(tmp_path / "fonts" / "KestrelSans-Regular.ttf")!r})
        scene = core.Scene(200, 50)
        core.set_sans_serif(["Kestrel Sans"])
        scene.add_text(10, 20, "first", 10)
        change = {change!r}
        if change == "touched":  # the same bytes, read again into another buffer
            os.utime(path, ns=(0, path.stat().st_mtime_ns + 10**9))
        elif change == "rewritten with other bytes":
            path.write_bytes(pathlib.Path({str(other)!r}).read_bytes())
        core.set_sans_serif(["Kestrel Sans"])
        scene.add_text(10, 40, "second", 10)
        svg, pdf = embedded(scene)
        report([len(svg), len(pdf)])
    """))
    assert found == [files, files]


@pytest.mark.parametrize("families", [["Kestrel Sans"], []])
def test_repeated_set_sans_serif_shares_one_font_file(tmp_path, kestrel_fonts, families):
    """1,000 settings of the same list with text in between: the file (or the embedded face the
    default list resolves to) is held once, and each export embeds it once."""
    config = write_config(tmp_path, host_fonts(kestrel_fonts))
    found = run_with_config(config, observing(f"""
        import os

        def resident():
            return int(open("/proc/self/statm").read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

        scene = core.Scene(400, 300)
        core.set_sans_serif({families!r})
        scene.add_text(0, 10, "0", 8)
        before = resident()
        for k in range(1, 1000):
            core.set_sans_serif({families!r})
            scene.add_text(k % 400, k % 300, str(k), 8)
        grown = resident() - before
        svg, pdf = embedded(scene)
        report([len(svg), len(pdf), grown])
    """))
    svg, pdf, grown = found
    assert (svg, pdf) == (1, 1)
    assert grown < 100 * 2**20  # a copy per call would be 1,000 x 400 kB


def test_set_sans_serif_resolves_again_and_scenes_keep_their_faces(tmp_path, kestrel_fonts):
    config = write_config(tmp_path, host_fonts(kestrel_fonts))
    found = run_with_config(config, """
        first = core.Scene(120, 40)
        first.add_text(5, 30, "Hamburg", 20)
        before = first.to_png()
        width_before = first.measure_text("Hamburg", 20)
        core.set_sans_serif(["Fira Math"])
        second = core.Scene(120, 40)
        second.add_text(5, 30, "Hamburg", 20)
        report([first.to_png() == before, second.to_png() != before,
                first.measure_text("Hamburg", 20) != width_before])
    """)
    assert found == [True, True, True]


def test_settings_under_concurrent_changes_and_text_calls(tmp_path, kestrel_fonts):
    """Two threads switch the preferred list while three others add, measure and resolve text;
    a lock taken in the wrong order would hang here (the child then dumps its threads)."""
    config = write_config(tmp_path, host_fonts(kestrel_fonts))
    found = run_with_config(config, """
        import faulthandler, threading
        faulthandler.dump_traceback_later(60, exit=True)
        lists = [["Kestrel Sans"], ["Fira Math"], [], ["Nowhere"]]
        errors, names = [], set()

        def switch(k):
            for i in range(300):
                core.set_sans_serif(lists[(i + k) % len(lists)])

        def write(k):
            scene = core.Scene(200, 50)
            for i in range(300):
                scene.add_text(0, 20, f"label {i} \\u2102", 10, font=("body", "body-bold")[k % 2])
                scene.measure_text("abc", 10, "body-italic")
                scene.font_vmetrics(10)
                names.add(core.resolved_font_name())
            scene.to_png(dpi=36)

        def resolve(k):
            for i in range(300):
                names.update(name for _, name in core.resolved_font_variants())

        def guarded(work, k):
            try:
                work(k)
            except BaseException as error:
                errors.append(repr(error))

        threads = [threading.Thread(target=guarded, args=(work, k))
                   for k, work in enumerate([switch, switch, write, write, resolve])]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        report([errors, sorted(names)])
    """)
    errors, names = found
    assert errors == []
    assert set(names) <= {"Kestrel Sans", "Fira Math", "Liberation Sans", "LiberationSans",
                          "LiberationSans-Bold", "LiberationSans-Italic",
                          "LiberationSans-BoldItalic", "LiberationSans-Regular",
                          "KestrelSans-Regular", "KestrelSans-Bold", "FiraMath-Regular"}


@pytest.mark.parametrize("families, error, message", [
    ("Arial", TypeError, "argument 'families': Can't extract `str` to `Vec`"),
    (5, TypeError, "argument 'families': 'int' object is not an instance of 'Sequence'"),
    (["Arial", 3], TypeError, "argument 'families': 'int' object is not an instance of 'str'"),
    ([b"Arial"], TypeError, "argument 'families': 'bytes' object is not an instance of 'str'"),
    (None, TypeError, "argument 'families': 'None' is not an instance of 'Sequence'"),
    (["Arial", "\ud800"], UnicodeEncodeError, "surrogates not allowed"),
])
def test_set_sans_serif_refuses_and_changes_nothing(settings, families, error, message):
    core.set_sans_serif(["Kestrel", "Sans"])
    with pytest.raises(error) as raised:
        core.set_sans_serif(families)
    assert message in str(raised.value)
    assert core.get_sans_serif() == ["Kestrel", "Sans"]


def test_set_sans_serif_takes_any_sequence_and_empty_restores_the_default(settings):
    core.set_sans_serif(("A", "B"))
    assert core.get_sans_serif() == ["A", "B"]
    core.set_sans_serif([])
    assert core.get_sans_serif() == DEFAULT_LIST


@pytest.mark.parametrize("name, quoted", [
    ("STIX", '"STIX"'),
    ("", '""'),
    ("sans ", '"sans "'),
    ('a"b\\c', '"a\\"b\\\\c"'),
    ("tab\there\r\n\x00", '"tab\\there\\r\\n\\0"'),
    ("\x1b[0m\x7f\x85é", '"\\u{1b}[0m\\u{7f}\\u{85}é"'),
])
def test_set_mathtext_fontset_refuses_other_names(settings, name, quoted):
    core.set_mathtext_fontset("stix")
    with pytest.raises(ValueError) as raised:
        core.set_mathtext_fontset(name)
    assert str(raised.value) == f"unknown mathtext fontset {quoted}; expected 'sans' or 'stix'"
    assert core.get_mathtext_fontset() == "stix"


def text_png(text, font, size=24):
    scene = core.Scene(260, 40)
    scene.add_text(4, 30, text, size, font=font)
    return scene.to_png(dpi=72)


# Selector -> the selector naming the same face.
SELECTORS = [("", "body"), ("sans", "body"), ("Math", "body"), ("BOLD", "body"),
             ("bold", "body-bold"), ("x-bold-y", "body-bold"), ("oblique", "body-italic"),
             ("body-italic", "body-italic"), ("bold oblique", "body-bolditalic"),
             ("italicbold", "body-bolditalic"), ("\U0001F600", "body")]


@pytest.mark.parametrize("selector, same_as", SELECTORS)
def test_selectors(lenient, settings, selector, same_as):
    core.set_sans_serif(NOWHERE)
    renders = {name: text_png("Hamburg 42", name)
               for name in ("body", "body-bold", "body-italic", "body-bolditalic")}
    assert len(set(renders.values())) == 4
    assert text_png("Hamburg 42", selector) == renders[same_as]


def test_math_selector_follows_the_math_font_set(lenient, settings):
    scene = core.Scene(10, 10)
    scale = np.float32(10) / np.float32(1000)
    core.set_mathtext_fontset("stix")
    assert core.get_mathtext_fontset() == "stix"
    assert scene.font_vmetrics(10, "math") == tuple(float(v * scale) for v in (762, 238, 250))
    core.set_mathtext_fontset("sans")
    assert scene.font_vmetrics(10, "math") == tuple(float(v * scale) for v in (800, 200, 0))
    assert scene.font_vmetrics(10, "Math") == scene.font_vmetrics(10, "body")


def test_body_font_bytes_is_the_whole_resolved_file(settings):
    core.set_sans_serif(NOWHERE)
    data = core.body_font_bytes()
    assert data == (FONTS / "LiberationSans-Regular.ttf").read_bytes()
    font = TTFont(io.BytesIO(data))
    assert font["name"].getDebugName(1) == "Liberation Sans"
    assert core.resolved_font_variants() == EMBEDDED_NAMES


def test_symbol_face_holds_exactly_the_listed_characters():
    sys.path.insert(0, str(FONTS))
    try:
        from make_symbol_subset import SYMBOL_CODEPOINTS
    finally:
        sys.path.remove(str(FONTS))
    font = TTFont(FONTS / "DejaVuSans-Symbols.ttf")
    mapped = set()
    for table in font["cmap"].tables:
        if table.isUnicode():
            mapped |= set(table.cmap)
    assert len(SYMBOL_CODEPOINTS) == 838
    assert mapped == set(SYMBOL_CODEPOINTS)
    assert font["head"].unitsPerEm == 2048
    assert not any(chr(cp).isalnum() and chr(cp).isascii() for cp in mapped)
