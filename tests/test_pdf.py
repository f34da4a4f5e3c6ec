"""The PDF renderer: documents that outside tools accept, text that extracts as the scene's
text, subsetted fonts, tagging and metadata, and agreement with our own PNG through an outside
renderer."""
import io
import math
import subprocess
import tempfile
import threading

import numpy as np
import pypdf
import pytest
from fontTools.ttLib import TTFont
from pypdf.generic import ContentStream

import _kestrine_core as core
from font_config import FONTS, renamed_font, run_with_config, write_config
from helpers import run_while
from outside_readers import nearest_difference, pdftoppm, run_tool
from pictures import decode_png
from scenes import every_kind_scene

RED, BLACK = (255, 0, 0, 255), (0, 0, 0, 255)
PAINTING = {b"f", b"f*", b"S", b"B", b"B*"}


def checked(data):
    """`data` after qpdf's full check and a strict pypdf parse; the pypdf reader."""
    assert isinstance(data, bytes) and data.startswith(b"%PDF-1.7\n")
    check = run_tool(["qpdf", "--check"], data)
    assert check.returncode == 0, check.stdout.decode() + check.stderr.decode()
    assert b"No syntax or stream encoding errors" in check.stdout
    reader = pypdf.PdfReader(io.BytesIO(data), strict=True)
    assert len(reader.pages) == 1
    return reader


def pdf_of(scene, **options):
    """The document of `scene` and its reader; every document the suite writes comes here."""
    data = scene.to_pdf(**options)
    return data, checked(data)


def page_of(scene, **options):
    return pdf_of(scene, **options)[1].pages[0]


def operations(page_or_form, reader):
    """The (operands, operator) pairs of a page's or a form's content."""
    source = page_or_form.get_contents() if hasattr(page_or_form, "get_contents") else page_or_form
    return ContentStream(source, reader).operations


def painted(page, reader):
    """How many path-painting operators the page's own content holds."""
    return sum(op in PAINTING for _, op in operations(page, reader))


def shown_codes(page):
    """The two-byte codes of every glyph the page's content shows, in order."""
    strings = [item for operands, op in operations(page, page.pdf) if op == b"TJ"
               for item in operands[0] if not isinstance(item, (int, float))]
    data = b"".join(getattr(item, "original_bytes", item) for item in strings)
    return [int.from_bytes(data[k:k + 2], "big") for k in range(0, len(data), 2)]


def ink(pixels):
    """The first and last rows and columns of the dark pixels of an RGB image."""
    ys, xs = np.nonzero(pixels.min(axis=2) < 128)
    return np.array([ys.min(), ys.max(), xs.min(), xs.max()])


def xobjects(page):
    resources = page["/Resources"]
    return {name: ref.get_object() for name, ref in resources.get("/XObject", {}).items()}


def extracted(data):
    """The text of the page as pypdf and as pdftotext give it, each stripped."""
    with tempfile.TemporaryDirectory() as folder:
        source = f"{folder}/figure.pdf"
        with open(source, "wb") as out:
            out.write(data)
        subprocess.run(["pdftotext", "-enc", "UTF-8", source, f"{folder}/figure.txt"], check=True,
                       timeout=120)
        with open(f"{folder}/figure.txt", encoding="utf-8") as text:
            poppler = text.read().strip()
    ours = pypdf.PdfReader(io.BytesIO(data)).pages[0].extract_text().strip()
    return ours, poppler


def fonts_of(page):
    """{BaseFont: (descendant font, font program bytes or None)} of a page."""
    found = {}
    for ref in page["/Resources"]["/Font"].values():
        font = ref.get_object()
        assert font["/Subtype"] == "/Type0" and font["/Encoding"] == "/Identity-H"
        descendant = font["/DescendantFonts"][0].get_object()
        descriptor = descendant["/FontDescriptor"].get_object()
        program = descriptor.get("/FontFile2") or descriptor.get("/FontFile3")
        found[str(font["/BaseFont"])] = (descendant, program.get_object().get_data())
    return found


def outlined_glyphs(program):
    """The glyphs of a font program that have an outline."""
    font = TTFont(io.BytesIO(program))
    if "glyf" in font:
        glyf = font["glyf"]
        return [name for name in font.getGlyphOrder() if glyf[name].numberOfContours != 0]
    charstrings = font["CFF "].cff.topDictIndex[0].CharStrings
    pen_bounds = []
    for name in font.getGlyphOrder():
        charstring = charstrings[name]
        charstring.decompile()
        if charstring.calcBounds(charstrings) is not None:
            pen_bounds.append(name)
    return pen_bounds


# Documents and their frame

def test_empty_scene_is_one_valid_page():
    data, reader = pdf_of(core.Scene(640, 480.5))
    page = reader.pages[0]
    assert [float(v) for v in page.mediabox] == [0, 0, 640, 480.5]
    assert "/StructTreeRoot" not in reader.trailer["/Root"]
    assert reader.metadata is None


def test_empty_tagged_scene_still_holds_the_figure():
    data, reader = pdf_of(core.Scene(100, 50), tagged=True)
    content = reader.pages[0].get_contents().get_data()
    assert b"/Figure <</MCID 0>> BDC" in content and content.rstrip().endswith(b"EMC")
    tree = reader.trailer["/Root"]["/StructTreeRoot"].get_object()
    figure = tree["/K"][0].get_object()
    assert figure["/S"] == "/Figure" and figure["/Alt"] == "figure" and list(figure["/K"]) == [0]


@pytest.mark.parametrize("width, height, shown", [
    (0, 100, "0 x 100"), (-5, 10, "-5 x 10"), (100, 0, "100 x 0"),
    (math.nan, 10, "NaN x 10"), (math.inf, 10, "inf x 10"),
])
def test_page_size_must_be_positive_and_finite(width, height, shown):
    with pytest.raises(ValueError) as raised:
        core.Scene(width, height).to_pdf()
    assert str(raised.value) == f"figure size must be positive, got {shown} pt"


@pytest.mark.parametrize("width, height, shown", [
    (2.0**128, 10, "3.402823669209385e+38 x 10"),  # just beyond the largest 32-bit float
    (1e300, 1, "1e+300 x 1"),
    (10, 1e-300, "10 x 1e-300"),  # rounds to no size at all
])
def test_a_positive_page_beyond_what_a_pdf_can_hold_says_so(width, height, shown):
    with pytest.raises(ValueError) as raised:
        core.Scene(width, height).to_pdf()
    assert str(raised.value) == (f"figure size {shown} pt does not fit a PDF page, whose sides "
                                 "lie between 1.4e-45 and 3.4e38 pt")


@pytest.mark.parametrize("options, error, message", [
    ({"tagged": 1}, TypeError, "argument 'tagged': 'int' object is not an instance of 'bool'"),
    ({"title": b"x"}, TypeError, "argument 'title': 'bytes' object is not an instance of 'str'"),
    ({"alt": 5}, TypeError, "argument 'alt': 'int' object is not an instance of 'str'"),
    ({"dpi": None}, TypeError, "argument 'dpi': must be real number, not NoneType"),
    ({"dpi": "72"}, TypeError, "argument 'dpi': must be real number, not str"),
])
def test_argument_errors_name_the_argument(options, error, message):
    with pytest.raises(error) as raised:
        core.Scene(10, 10).to_pdf(**options)
    assert str(raised.value) == message


def test_untagged_documents_ignore_title_and_alt():
    scene = core.Scene(100, 50)
    scene.add_text(10, 30, "plain", 12)
    data, reader = pdf_of(scene, title="A title", alt="An alt")
    assert reader.metadata is None
    root = reader.trailer["/Root"]
    assert not {"/StructTreeRoot", "/MarkInfo", "/Lang", "/ViewerPreferences"} & set(root)
    assert b"/MCID" not in reader.pages[0].get_contents().get_data()
    assert data == scene.to_pdf()


@pytest.mark.parametrize("title, alt", [(None, None), ("Prices", None), (None, "A chart"),
                                        ("Prices", "A chart of prices")])
def test_tagged_documents_carry_structure_and_metadata(title, alt):
    scene = core.Scene(200, 100)
    scene.add_path([(10, 10), (190, 90)], stroke_color=RED)
    scene.add_text(10, 50, "label", 10)
    reader = pdf_of(scene, tagged=True, title=title, alt=alt)[1]
    root = reader.trailer["/Root"]
    assert root["/MarkInfo"]["/Marked"] == True and root["/Lang"] == "en"  # noqa: E712
    assert reader.metadata.get("/Producer") == "kestrine"
    assert reader.metadata.get("/Title") == title
    assert ("/ViewerPreferences" in root) == (title is not None)
    tree = root["/StructTreeRoot"].get_object()
    assert len(tree["/K"]) == 1
    figure = tree["/K"][0].get_object()
    assert figure["/S"] == "/Figure" and figure["/Alt"] == (alt if alt is not None else "figure")
    assert figure["/Pg"].get_object() == reader.pages[0].get_object()
    assert list(tree["/ParentTree"]["/Nums"]) == [0, [tree["/K"][0]]]
    assert reader.pages[0]["/StructParents"] == 0
    # Everything drawn lies inside the one marked-content sequence.
    ops = [op for _, op in operations(reader.pages[0], reader)]
    first, last = ops.index(b"BDC"), len(ops) - 1 - ops[::-1].index(b"EMC")
    assert ops[first - 1] == b"cm" and first == 1 and last == len(ops) - 1


HOSTILE = ["a (b) c", "(", ")", "\\", "\\)", "((", "x)y(z", "ünïcödé", "日本語", "\U0001F600",
           "\x00", "tab\there", "line\nbreak", "\r", "\x7f", "%%EOF", ">> endobj", "<FEFF>",
           "\ufeffbom", "\u202eright to left", "a\u2028b", "", " ", "/Name", "x" * 5000]


@pytest.mark.parametrize("text", HOSTILE)
def test_hostile_titles_and_alt_texts_round_trip(text):
    scene = core.Scene(50, 50)
    scene.add_path([(5, 5), (45, 45)], stroke_color=RED)
    reader = pdf_of(scene, tagged=True, title=text, alt=text)[1]
    assert reader.metadata["/Title"] == text
    figure = reader.trailer["/Root"]["/StructTreeRoot"]["/K"][0].get_object()
    assert figure["/Alt"] == text
    assert painted(reader.pages[0], reader) == 1


# Text

TEXTS = [
    ("Hello, World", "body"),
    ("x = 1", "body"),  # single letters: word gaps must not swallow the spaces
    ("office fluff", "math"),  # Fira Math forms the ffi and ff ligatures
    ("A \u2102B", "body"),  # a fallback run in Fira Math between two body runs
    ("x\u203dy", "body"),  # a fallback run in the DejaVu symbol face
    ("e\u0301te\u0301 nai\u0308ve", "body"),  # combining marks
    ("x\u0302\u0323 q\u0307\u0323", "body"),  # marks stacked above and below: raised glyphs
    ("\U0001d465 + \U0001d466", "math"),  # beyond the Basic Multilingual Plane
    ("(parens) \\ back", "body-bold"),
    ("10\u221210 \u00b0C", "body-italic"),
]


@pytest.mark.parametrize("text, font", TEXTS)
def test_extracted_text_is_the_scene_text(text, font):
    scene = core.Scene(300, 60)
    scene.add_text(10, 35, text, 14, font=font)
    data = pdf_of(scene)[0]
    assert extracted(data) == (text, text)


def test_ligatures_are_one_glyph_mapped_to_their_letters():
    scene = core.Scene(300, 60)
    scene.add_text(10, 35, "office", 14, font="math")
    page = page_of(scene)
    assert len(shown_codes(page)) < len("office")
    font = next(iter(page["/Resources"]["/Font"].values())).get_object()
    assert b"<006600660069>" in font["/ToUnicode"].get_object().get_data()  # "ffi", UTF-16BE


def test_text_lines_and_nodes_extract_in_order():
    scene = core.Scene(300, 120)
    lines = ["First line", "Second (line)", "Third \u2102 line"]
    for k, line in enumerate(lines):
        scene.add_text(10, 30 + 30 * k, line, 12)
    assert extracted(pdf_of(scene, tagged=True)[0]) == ("\n".join(lines), "\n".join(lines))


def test_glyphs_stand_where_the_scene_puts_them():
    """Every glyph's origin, as pypdf reports it, is the scene's position (y up on the page)."""
    scene = core.Scene(400, 100)
    scene.add_text(20.5, 60.25, "AVAWAY To", 20)  # kerned pairs move the glyphs
    page = page_of(scene)
    origins = []
    page.extract_text(visitor_text=lambda text, cm, tm, font, size: origins.append(
        (text, tm[4] * cm[0] + cm[4], tm[5] * cm[3] + cm[5])) if text else None)
    assert origins[0][0].startswith("AVAWAY")
    assert origins[0][1] == pytest.approx(20.5, abs=1e-3)
    assert origins[0][2] == pytest.approx(100 - 60.25, abs=1e-3)


@pytest.mark.parametrize("text", ["q\u0323", "X\u0302", "a\u0361b"])
def test_raised_and_lowered_glyphs_stand_where_the_raster_puts_them(text):
    """Marks placed above or below their base are glyphs with a rise: the ink of the whole
    cluster must span the same rows and columns as on our raster."""
    scene = core.Scene(200, 150)
    scene.add_text(20, 100, text, 72)
    assert b"Ts" in page_of(scene).get_contents().get_data()

    ours = ink(decode_png(scene.to_png(dpi=72))[..., :3])
    assert np.abs(ours - ink(pdftoppm(pdf_of(scene)[0], 72))).max() <= 1


def test_runs_that_cannot_be_placed_are_skipped():
    scene = core.Scene(200, 60)
    scene.add_text(10, 30, "zero", 0.0)
    scene.add_text(10, 30, "huge", 3e38)  # glyph positions overflow to infinity
    scene.add_text(3e38, 30, "AB", 3e38)  # finite glyph positions, beyond a float on the page
    scene.add_text(math.nan, 30, "nowhere", 12)
    scene.add_text(10, 50, "kept", 12)
    assert extracted(pdf_of(scene)[0]) == ("kept", "kept")


# Fonts

FONT_FILES = {"LiberationSans": "LiberationSans-Regular.ttf",
              "LiberationSans-Bold": "LiberationSans-Bold.ttf",
              "FiraMath-Regular": "FiraMath-Regular.otf"}


def test_fonts_are_small_subsets_shared_by_their_runs():
    scene = core.Scene(400, 200)
    for k in range(20):
        scene.add_text(10, 10 + 9 * k, f"label {k}", 8)
    scene.add_text(200, 20, "Bold words", 10, font="body-bold")
    scene.add_text(200, 40, "office \u2102", 10, font="math")
    data, reader = pdf_of(scene)
    fonts = fonts_of(reader.pages[0])
    assert sorted(name.split("+")[1] for name in fonts) == [
        "FiraMath-Regular", "LiberationSans", "LiberationSans-Bold"]
    assert len({name.split("+")[0] for name in fonts}) == 3  # distinct subset tags
    used = {"LiberationSans": set("label 0123456789"), "LiberationSans-Bold": set("Bold words"),
            "FiraMath-Regular": set("ofic\u2102")}
    for name, (descendant, program) in fonts.items():
        family = name.split("+")[1]
        outlined = outlined_glyphs(program)
        assert len(outlined) <= len(used[family]) + 1, (family, outlined)  # + .notdef
        cff = family == "FiraMath-Regular"
        assert descendant["/Subtype"] == ("/CIDFontType0" if cff else "/CIDFontType2")
        assert ("/CIDToGIDMap" in descendant) != cff
        # Glyph ids are kept: the font's own glyph order indexes the codes of the content.
        original = TTFont(FONTS / FONT_FILES[family]).getGlyphOrder()
        order = TTFont(io.BytesIO(program)).getGlyphOrder()
        assert all(original[order.index(name)] == name for name in outlined)
    assert len(data) < 30_000


def test_widths_are_the_fonts_advances():
    scene = core.Scene(300, 60)
    scene.add_text(10, 30, "Wide", 12)
    descendant, program = next(iter(fonts_of(page_of(scene)).values()))
    font = TTFont(FONTS / "LiberationSans-Regular.ttf")
    widths = descendant["/W"]
    pairs = {}
    for k in range(0, len(widths), 2):
        for offset, width in enumerate(widths[k + 1]):
            pairs[widths[k] + offset] = float(width)
    cmap = font.getBestCmap()
    order = font.getGlyphOrder()
    for char in "Wide":
        gid = order.index(cmap[ord(char)])
        assert pairs[gid] == pytest.approx(font["hmtx"][cmap[ord(char)]][0] * 1000 / 2048, abs=1e-3)


def test_500_labels_embed_each_face_once():
    rng = np.random.default_rng(3)
    scene = core.Scene(640, 480)
    for x, y, value in zip(rng.random(500), rng.random(500), rng.normal(scale=1000, size=500)):
        scene.add_text(40 + 560 * x, 30 + 420 * y, f"{value:.3g}", 8)
    data, reader = pdf_of(scene)
    fonts = fonts_of(reader.pages[0])
    assert len(fonts) == 1 and len(reader.pages[0]["/Resources"]["/Font"]) == 1
    assert len(data) < 60_000


def test_font_names_are_made_of_safe_characters(tmp_path):
    hostile = "Evil(Name)/<x>[y]{z}%#\u00e9 end"
    config = write_config(tmp_path, {"Hostile.ttf": renamed_font(
        FONTS / "LiberationSans-Regular.ttf", "Hostile Sans", "Regular", hostile)})
    hex_pdf = run_with_config(config, """
        core.set_sans_serif(["Hostile Sans"])
        assert core.resolved_font_name() == "Hostile Sans"
        scene = core.Scene(200, 50)
        scene.add_text(10, 30, "hostile", 12)
        report(scene.to_pdf().hex())
        """)
    reader = checked(bytes.fromhex(hex_pdf))
    (name,) = fonts_of(reader.pages[0])
    assert name.split("+")[1] == "EvilNamexyzend"


def cid_keyed(path, shift):
    """The bytes of the CFF-outlined font at `path` made CID-keyed, glyph g (g > 0) carrying CID
    g + shift, under the names "Cid Sans" and CidSans-Regular."""
    from fontTools.cffLib import FDArrayIndex, FDSelect, FontDict

    font = TTFont(path)
    for tag in ["GSUB", "GPOS", "GDEF", "MATH"]:
        del font[tag]
    order = font.getGlyphOrder()
    names = [".notdef"] + [f"cid{g + shift:05d}" for g in range(1, len(order))]
    rename = dict(zip(order, names))
    top = font["CFF "].cff.topDictIndex[0]
    fd = FontDict()
    fd.Private = top.Private
    top.rawDict.pop("Private")
    del top.__dict__["Private"]
    top.FDArray = FDArrayIndex()
    top.FDArray.append(fd)
    top.FDSelect = FDSelect()
    top.FDSelect.gidArray = [0] * len(order)
    top.ROS = ("Adobe", "Identity", 0)
    top.CIDCount = len(order) + shift
    top.CharStrings.charStrings = {rename[name]: k for k, name in enumerate(order)}
    top.charset = names
    for table in font["cmap"].tables:
        table.cmap = {code: rename[name] for code, name in table.cmap.items()}
    font["hmtx"].metrics = {rename[name]: m for name, m in font["hmtx"].metrics.items()}
    font.setGlyphOrder(names)
    out = io.BytesIO()
    font.save(out)
    return renamed_font(io.BytesIO(out.getvalue()), "Cid Sans", "Regular", "CidSans-Regular")


def test_cid_keyed_cff_fonts_reach_their_glyphs_by_cid(tmp_path):
    """Readers find the glyphs of a CID-keyed CFF program by CID through its charset: the codes
    are the glyphs' CIDs, and the widths and the text map are given by CID."""
    config = write_config(tmp_path, {"CidSans.otf": cid_keyed(FONTS / "FiraMath-Regular.otf", 100)})
    files = run_with_config(config, """
        core.set_sans_serif(["Cid Sans"])
        scene = core.Scene(200, 50)
        scene.add_text(10, 35, "Hello CID", 24)
        report([scene.to_pdf().hex(), scene.to_png(dpi=72).hex()])
        """)
    data, png = (bytes.fromhex(file) for file in files)
    page = checked(data).pages[0]
    codes = set(shown_codes(page))
    assert len(codes) == len(set("Hello CID")) and min(codes) > 100  # ids shifted by the charset
    font = next(iter(page["/Resources"]["/Font"].values())).get_object()
    descendant = font["/DescendantFonts"][0].get_object()
    assert font["/Encoding"] == "/Identity-H" and descendant["/Subtype"] == "/CIDFontType0"
    program = descendant["/FontDescriptor"]["/FontFile3"].get_object()
    assert program["/Subtype"] == "/CIDFontType0C"
    widths = descendant["/W"]
    assert {widths[k] + offset for k in range(0, len(widths), 2)
            for offset in range(len(widths[k + 1]))} == codes
    assert extracted(data) == ("Hello CID", "Hello CID")
    ours = decode_png(png)[..., :3].astype(int)
    theirs = pdftoppm(data, 72)
    # The reader hints the CFF outlines at this small size; wrong or missing glyphs, or glyphs
    # spaced by wrong widths, leave more than twice this apart.
    assert np.abs(ours - theirs).mean() < 5
    assert np.abs(ink(ours) - ink(theirs)).max() <= 2


# Paths, groups and markers

def test_numbers_beyond_pdf_integers_are_written_as_reals():
    scene = core.Scene(3e9, 100)
    scene.add_path([(0, 10), (3e38, 10), (-3e38, 90)], stroke_color=BLACK, stroke_width=1e10)
    scene.begin_group(1e38, 0, 0, 1, 0, 0)  # an enlarging space: coordinates in full
    scene.add_path([(0, 0), (3e-38, 50)], stroke_color=RED)
    scene.end_group()
    data, reader = pdf_of(scene)
    page = reader.pages[0]
    assert b"/MediaBox[0 0 3000000000.0 100]" in data
    assert [float(v) for v in page.mediabox] == [0, 0, 3e9, 100]
    content = page.get_contents().get_data()
    assert b"10000000000.0 w" in content
    assert b"300000000549775575777803994281145270272.0 10 l" in content
    assert f"{int(np.float32(1e38))}.0 0 0 1 0 0 cm".encode() in content  # the float of 1e38
    assert b"0.00000000000000000000000000000000000003 50 l" in content
    assert painted(page, reader) == 2


@pytest.mark.parametrize("points, close", [
    ([(10, 10)], False),  # a single move-to
    ([(10, 10)], True),  # a move-to and a close: one point
    ([(10, 10), (math.nan, 20)], False),
    ([(10, 10), (20, math.inf)], True),
    ([(10, 10), (1e39, 20)], False),  # beyond a 32-bit float
    ([], True),
])
def test_degenerate_paths_are_left_out(points, close):
    scene = core.Scene(100, 100)
    scene.add_path(points, stroke_color=BLACK, fill_color=RED, close=close, cap="round")
    scene.add_path([(20, 20), (80, 80)], stroke_color=BLACK)
    page = page_of(scene)
    assert painted(page, page.pdf) == 1


def test_paint_state_follows_the_path():
    scene = core.Scene(100, 100)
    scene.add_path([(10, 10), (90, 10), (90, 90)], fill_color=(255, 0, 0, 128), close=True,
                   fill_rule="evenodd")
    scene.add_path([(10, 90), (90, 90)], stroke_color=(0, 0, 255, 255), stroke_width=3,
                   dash=[4, 2], cap="square", join="bevel")
    scene.add_path([(10, 50), (90, 50)], stroke_color=BLACK, stroke_width=0.0)  # draws nothing
    scene.add_path([(10, 60), (90, 60)], stroke_color=BLACK, dash=[1.0, 2.0, 3.0])  # solid
    page = page_of(scene)
    ops = operations(page, page.pdf)
    names = [op for _, op in ops]
    assert b"f*" in names and names.count(b"S") == 2
    state = {}
    for operands, op in ops:
        if op in (b"w", b"J", b"j", b"M"):
            state.setdefault(op, []).append(float(operands[0]))
    # set where they change only: the square-capped, bevelled, dashed stroke, then the plain one
    assert state == {b"w": [3, 1], b"J": [2, 0], b"j": [2, 1]}  # the miter limit is 10 already
    dashes = [operands for operands, op in ops if op == b"d"]
    assert [[float(v) for v in d[0]] for d in dashes] == [[4, 2], []]
    states = page["/Resources"]["/ExtGState"]
    assert [float(s["/ca"]) for s in states.values() if "/ca" in s] == [pytest.approx(128 / 255,
                                                                                      abs=1e-4)]


@pytest.mark.parametrize("opacity, groups, alpha", [
    (0.0, 1, 0.0), (0.5, 1, 0.5), (-1.0, 1, 1.0), (1.0, 0, None), (2.0, 0, None),
    (math.nan, 0, None)])
def test_group_opacity(opacity, groups, alpha):
    scene = core.Scene(100, 100)
    scene.begin_group(1, 0, 0, 1, 0, 0, opacity=opacity)
    scene.add_path([(10, 10), (90, 10), (90, 90)], fill_color=RED, close=True)
    scene.end_group()
    page = page_of(scene)
    forms = [x for x in xobjects(page).values() if x["/Subtype"] == "/Form"]
    assert len(forms) == groups
    if groups:
        assert forms[0]["/Group"]["/S"] == "/Transparency"
        alphas = [float(s["/ca"]) for s in page["/Resources"]["/ExtGState"].values()]
        assert alphas == [alpha]


@pytest.mark.parametrize("transform", [(0, 0, 0, 0, 5, 5), (1, 2, 2, 4, 0, 0),
                                       (math.nan, 0, 0, 1, 0, 0), (1, 0, 0, 1, math.inf, 0),
                                       (1e-46, 0, 0, 1e-46, 0, 0)])
def test_groups_under_a_collapsing_transform_draw_nothing(transform):
    scene = core.Scene(100, 100)
    scene.begin_group(*transform, clip=(0, 0, 50, 50), opacity=0.5)
    scene.add_path([(10, 10), (90, 90)], stroke_color=BLACK)
    scene.end_group()
    scene.add_path([(10, 90), (90, 10)], stroke_color=RED)
    page = page_of(scene)
    assert painted(page, page.pdf) == 1 and not xobjects(page)


def test_uniform_marker_series_is_one_form():
    scene = core.Scene(200, 200)
    xs = np.linspace(10, 190, 50)
    scene.add_markers_xform(xs, xs, 1, 0, 1, 0, "o", 6, RED, edge_color=BLACK, edge_width=0.5)
    scene.add_markers_xform(xs, xs, 1, 0, 1, 0, "s", 6, RED, edge_color=None)
    page = page_of(scene)
    forms = xobjects(page)
    assert len(forms) == 2
    uses = [operands[0] for operands, op in operations(page, page.pdf) if op == b"Do"]
    assert len(uses) == 100 and painted(page, page.pdf) == 0
    circle = forms[uses[0]]
    assert [op for _, op in operations(circle, page.pdf)][-1] == b"B"
    box = [float(v) for v in circle["/BBox"]]
    assert box[0] < -3.25 and box[2] > 3.25  # the marker and half its stroke


def test_coloured_markers_use_their_own_colours():
    scene = core.Scene(100, 50)
    colors = [(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 255)]
    scene.add_markers_xform_colored([10, 50, 90, math.nan], [25] * 4, 1, 0, 1, 0, "s", 8,
                                    colors + [RED])
    page = page_of(scene)
    ops = operations(page, page.pdf)
    fills = [[float(v) for v in operands] for operands, op in ops if op == b"rg"]
    assert fills == [[1, 0, 0], [0, 1, 0], [0, 0, 1]]
    # One form holds the shape; it leaves the fill colour and opacity to each use.
    (form,) = xobjects(page).values()
    assert [operands[0] for operands, op in ops if op == b"Do"] == ["/X0"] * 3
    assert {op for _, op in operations(form, page.pdf)} & {b"rg", b"gs"} == set()
    pixels = pdftoppm(pdf_of(scene)[0], 72)
    assert tuple(pixels[25, 10]) == (255, 0, 0) and tuple(pixels[25, 90]) == (0, 0, 255)
    assert tuple(pixels[25, 50]) == pytest.approx((127, 255, 127), abs=2)


def test_nesting_as_deep_as_a_scene_allows():
    scene = core.Scene(100, 100)
    for k in range(64):
        scene.begin_group(1, 0, 0, 1, 0.5, 0.5, clip=(-1000, -1000, 3000, 3000),
                          opacity=0.99 if k % 8 == 0 else 1.0)
    scene.add_path([(0, 0), (10, 0), (10, 10)], fill_color=RED, close=True)
    for _ in range(64):
        scene.end_group()
    page = page_of(scene)
    assert len(page["/Resources"]["/XObject"]) == 1


# Images

def image_scene(core, pixels, width, height, shown):
    scene = core.Scene(shown + 20, shown + 20)
    scene.add_image(pixels, width, height, 10, 10, shown, shown)
    return scene


@pytest.mark.parametrize("native, shown, dpi, embedded", [
    (100, 360, 200, 1000),  # each pixel wider than a point: enlarged to the dpi
    (100, 50, 200, 100),  # pixels narrower than a point stay
    (1000, 72, 200, 200),  # reduced to the dpi
    (10, 100, 0, 278),  # dpi 0 counts as 200
])
def test_images_follow_the_embedding_size_rule(lenient, native, shown, dpi, embedded):
    pixels = bytes([200, 100, 50, 255]) * (native * native)
    page = page_of(image_scene(core, pixels, native, native, shown), dpi=dpi)
    (image,) = xobjects(page).values()
    assert (image["/Width"], image["/Height"]) == (embedded, embedded)
    assert image["/ColorSpace"] == "/DeviceRGB" and image["/BitsPerComponent"] == 8
    assert "/SMask" not in image


def test_alpha_travels_in_a_soft_mask():
    pixels = bytes(c for k in range(16) for c in (255, 0, 0, k * 17))
    page = page_of(image_scene(core, pixels, 4, 4, 4), dpi=72)  # embedded at its own size
    (image,) = xobjects(page).values()
    mask = image["/SMask"].get_object()
    assert mask["/ColorSpace"] == "/DeviceGray"
    assert mask.get_data() == bytes(k * 17 for k in range(16))
    assert image.get_data() == bytes([255, 0, 0]) * 16


@pytest.mark.parametrize("rgba, width, height, w", [
    (bytes(4 * 10), 4, 4, 40),  # short pixel buffer
    (b"", 0, 0, 40),
    (bytes(4 * 16), 4, 4, 0),  # no width on the page
    (bytes(4 * 16), 4, 4, math.nan),
])
def test_images_that_cannot_be_drawn_are_left_out(lenient, rgba, width, height, w):
    scene = core.Scene(100, 100)
    scene.add_image(rgba, width, height, 10, 10, w, 40)
    scene.add_path([(10, 10), (90, 90)], stroke_color=BLACK)
    page = page_of(scene)
    assert not xobjects(page) and painted(page, page.pdf) == 1


def test_each_image_embeds_its_own_pixels():
    """Resampled pixels are new buffers, freed after each image, so one image's copy may land
    where another's was: nothing may take one for the other."""
    scene = core.Scene(200, 100)
    red_blue = bytes([255, 0, 0, 255, 0, 0, 255, 255])
    for k in range(4):
        scene.add_image(red_blue, 2, 1, 10 + 45 * k, 10, 40, 20, flip_x=k % 2 == 1)
    page = page_of(scene, dpi=72)
    uses = [operands[0] for operands, op in operations(page, page.pdf) if op == b"Do"]
    images = [page["/Resources"]["/XObject"][name].get_object() for name in uses]
    assert [(image["/Width"], image["/Height"]) for image in images] == [(40, 1)] * 4
    assert [image.get_data()[:3] for image in images] == [b"\xff\x00\x00", b"\x00\x00\xff"] * 2


# Agreement with an outside renderer

def agreement_scene(core):
    """The SVG cross-check's figure, with a group whose two shapes overlap (composited once),
    a uniform marker series and a math label."""
    scene = every_kind_scene(core)
    scene.begin_group(1, 0, 0, 1, 200, 150, opacity=0.5)
    scene.add_path([(0, 0), (40, 0), (40, 20), (0, 20)], fill_color=(0, 60, 160, 255), close=True)
    scene.add_path([(20, 10), (60, 10), (60, 30), (20, 30)], fill_color=(0, 60, 160, 255),
                   close=True)
    scene.end_group()
    xs = np.linspace(150, 280, 8)
    scene.add_markers_xform(xs, np.full(8, 135.0), 1, 0, 1, 0, "o", 8, (200, 120, 0, 255))
    scene.add_math(100, 160, r"$\alpha^2 + \sqrt{x}$", 10)
    return scene


def test_outside_renderer_agrees_with_our_png():
    dpi = 144
    scene = agreement_scene(core)
    ours = decode_png(scene.to_png(dpi=dpi))[..., :3].astype(int)
    theirs = pdftoppm(pdf_of(scene, tagged=True, title="Agreement", alt="A test figure")[0], dpi)
    assert theirs.shape == ours.shape == (400, 600, 3)
    # Each pixel is compared with the closest of the other's pixels within one pixel: the two
    # rasterizers round edges and anti-alias glyphs a little differently. A mark misplaced by a
    # point (two pixels), or a colour off by a few units, moves the mean of its 10 x 10 pixel
    # tiles far beyond what that leaves.
    difference = nearest_difference(ours, theirs)
    tiles = difference.reshape(40, 10, 60, 10).mean(axis=(1, 3))
    assert difference.mean() < 0.5 and tiles.max() < 20


def test_missing_glyph_box_is_drawn_as_on_the_raster():
    scene = core.Scene(60, 40)
    scene.add_text(10, 30, "\U000f0000", 24)  # a private-use character no face has
    ours = decode_png(scene.to_png(dpi=72))[..., :3].astype(int)
    theirs = pdftoppm(pdf_of(scene)[0], 72)
    assert (theirs < 128).sum() > 20
    assert np.abs(ours - theirs).mean() < 3


# Threads and determinism

def test_exports_are_deterministic_and_parallel():
    scene = agreement_scene(core)
    expected = scene.to_pdf(tagged=True, title="t")
    results = []
    threads = [threading.Thread(target=lambda: results.append(scene.to_pdf(tagged=True, title="t")))
               for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [expected] * 4
    checked(expected)


def test_adding_while_exporting_fails_at_once():
    scene = core.Scene(1000, 800)
    xs = np.random.default_rng(1).random(200_000) * 1000
    scene.add_markers_xform_colored(xs, xs * 0.8, 1, 0, 1, 0, "o", 3,
                                    [(int(x) % 256, 0, 0, 255) for x in xs])
    error, data = run_while(scene.to_pdf, scene.end_group)
    assert error is not None and str(error) == "Already borrowed"
    checked(data)
