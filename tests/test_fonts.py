"""Font settings, selectors and resolution against font configurations the tests write."""
import hashlib
import io
import sys

import numpy as np
import pytest
from fontTools.ttLib import TTFont

import _kestrine_core as core
from font_config import FONTS, renamed_font, run_with_config, write_config, write_fonts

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


def test_vanished_and_damaged_font_files(tmp_path, kestrel_fonts):
    config = write_config(tmp_path, host_fonts(kestrel_fonts))
    font_dir = tmp_path / "fonts"
    found = run_with_config(config, f"""
        import pathlib
        font_dir = pathlib.Path({str(font_dir)!r})
        core.resolved_font_name()  # the database is read now, with every file in place
        (font_dir / "KestrelSans-Regular.ttf").unlink()
        (font_dir / "FiraMath-Regular.otf").write_bytes(b"not a font" * 100)
        found = {{}}
        core.set_sans_serif(["Kestrel Sans", "Nowhere"])
        found["vanished"] = [core.resolved_font_name(), core.resolved_font_variants()]
        core.set_sans_serif(["Fira Math"])
        found["damaged"] = core.resolved_font_name()
        scene = core.Scene(100, 50)
        calls = {{
            "measure_text": lambda: scene.measure_text("abc", 10),
            "font_vmetrics": lambda: scene.font_vmetrics(10),
            "text_decorations": lambda: scene.text_decorations(10),
            "add_text of spaces": lambda: scene.add_text(0, 20, "  ", 10),
            "add_text of letters": lambda: scene.add_text(0, 20, "abc", 10),
            "missing_glyphs": lambda: scene.missing_glyphs("ab c\\u0378"),
        }}
        for name, call in calls.items():
            try:
                found[name] = ["ok", call()]
            except ValueError as error:
                found[name] = ["ValueError", str(error)]
        report(found)
    """)
    # A face whose file vanished counts as not installed; the others of the family still serve.
    assert found["vanished"] == ["Liberation Sans", [
        ["body", "LiberationSans-Regular"], ["body-bold", "KestrelSans-Bold"],
        ["body-italic", "LiberationSans-Italic"], ["body-bolditalic", "KestrelSans-Bold"]]]
    # A file that no longer holds a font is read, and the text calls that need it refuse it;
    # characters the fallback chain has (the embedded Fira Math first) are still drawn.
    assert found["damaged"] == "Fira Math"
    invalid = ["ValueError", "invalid font data"]
    assert found["measure_text"] == found["font_vmetrics"] == invalid
    assert found["text_decorations"] == found["add_text of spaces"] == invalid
    assert found["add_text of letters"] == ["ok", None]
    assert found["missing_glyphs"] == ["ok", ["\u0378"]]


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
def test_selectors(settings, selector, same_as):
    core.set_sans_serif(NOWHERE)
    renders = {name: text_png("Hamburg 42", name)
               for name in ("body", "body-bold", "body-italic", "body-bolditalic")}
    assert len(set(renders.values())) == 4
    assert text_png("Hamburg 42", selector) == renders[same_as]


def test_math_selector_follows_the_math_font_set(settings):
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
