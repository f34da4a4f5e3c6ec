"""Labels that mix directions: split by the Unicode bidi algorithm, each run shaped in its own
direction and the runs placed in display order, the same in PNG, SVG and PDF, with the text kept
in logical order where a document carries it."""
import io
import pickle
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest
from PIL import Image

import _kestrine_core as core
from outside_readers import chromium_pixels, mutool, nearest_difference, pdftoppm, rsvg_pixels

DPI = 144
WIDTH, HEIGHT = 240, 40  # points
X, Y, SIZE = 10, 26, 14
SVG = "{http://www.w3.org/2000/svg}"

# Each label with its directional runs as they stand on the page, left to right, worked out by
# hand from UAX #9. Drawn one by one as labels of their own, side by side, they must give the
# label's picture: each piece read alone resolves to the direction it has inside the label.
LABELS = {
    # Hebrew and digits inside Latin: the digits after the Hebrew join its run (rule W7 keeps
    # them numbers, N1 takes the space between), and the pair reads "123 םולש".
    "hebrew in latin": ("abc שלום 123 def", ["abc ", "123", "שלום ", " def"]),
    # Arabic letters join within their run; the bracket and space after it are Latin's.
    "arabic in latin": ("Price: 100 شيكل (approx)", ["Price: 100 ", "شيكل", " (approx)"]),
    # A right-to-left paragraph: European digits after Arabic letters are Arabic numbers (W2),
    # placed to the left of the word and read left to right.
    "digits after arabic": ("العربية 2024", ["2024", "العربية "]),
    # Brackets around Latin in a right-to-left paragraph take the paragraph's direction (N0)
    # and are mirrored: the page shows "םלוע (abc) םולש".
    "brackets around latin": ("שלום (abc) עולם", [") עולם", "abc", "שלום ("]),
    "all right to left": ("אבג דהו", ["דהו", "אבג "]),
    "latin in hebrew": ("שלום abc עולם", [" עולם", "abc", "שלום "]),
}


def pixels(png):
    return np.asarray(Image.open(io.BytesIO(png)).convert("RGB")).astype(int)


def label_scene(text):
    scene = core.Scene(WIDTH, HEIGHT)
    scene.add_text(X, Y, text, SIZE)
    return scene


def drawn_width(scene, text):
    """The advance of `text` as add_text draws it, with the fallback chain (which measure_text
    leaves out): a label without dollar signs is plain text to measure_math."""
    return scene.measure_math(text, SIZE)[0]


def pieces_scene(pieces):
    scene = core.Scene(WIDTH, HEIGHT)
    x = X
    for piece in pieces:
        scene.add_text(x, Y, piece, SIZE)
        x += drawn_width(scene, piece)
    return scene


@pytest.mark.parametrize("text, pieces", LABELS.values(), ids=LABELS.keys())
def test_a_label_is_drawn_as_its_runs_in_display_order(embedded_faces, text, pieces):
    whole = pixels(label_scene(text).to_png(dpi=DPI))
    assert np.abs(whole - pixels(pieces_scene(pieces).to_png(dpi=DPI))).max() <= 2
    # The label measures what it draws, and its pieces side by side measure the same, with the
    # fallback chain or with the label's face alone.
    scene = core.Scene(1, 1)
    for measure in (drawn_width, lambda scene, text: scene.measure_text(text, SIZE)):
        assert measure(scene, text) == pytest.approx(
            sum(measure(scene, piece) for piece in pieces), abs=1e-4)
    # Drawn in the order of the text instead, the picture is another (the order matters).
    assert np.abs(whole - pixels(pieces_scene(sorted(pieces, key=text.index)).to_png(
        dpi=DPI))).max() > 100 or pieces == sorted(pieces, key=text.index)


def test_arabic_letters_join_within_their_run(embedded_faces):
    joined = pixels(label_scene("شيكل").to_png(dpi=DPI))
    apart = pixels(pieces_scene(list("شيكل")[::-1]).to_png(dpi=DPI))
    assert np.abs(joined - apart).max() > 100


def test_left_to_right_labels_keep_their_runs_and_positions(embedded_faces):
    # A label without a right-to-left character is shaped as it always was: its SVG places
    # every glyph, and the runs of the fallback chain stay in the order of the text.
    document = label_scene("x = ★ 12").to_svg()
    texts = ElementTree.fromstring(document).iter(f"{SVG}text")
    assert [(t.text, t.get("direction")) for t in texts] == [("x = ", None), ("★ ", None),
                                                               ("12", None)]


@pytest.mark.parametrize("text", [text for text, _ in LABELS.values()], ids=LABELS.keys())
def test_svg_keeps_the_text_in_logical_order(embedded_faces, text):
    root = ElementTree.fromstring(label_scene(text).to_svg())
    texts = list(root.iter(f"{SVG}text"))
    assert "".join(t.text for t in texts) == text
    for t in texts:
        right_to_left = t.get("direction") == "rtl"
        # Hebrew and Arabic letters are in right-to-left runs, Latin letters and digits not.
        if any("\u0590" <= c <= "\u06ff" for c in t.text):
            assert right_to_left, t.text
        if any(c.isascii() and c.isalnum() for c in t.text):
            assert not right_to_left, t.text
        if right_to_left:
            assert t.get("unicode-bidi") == "bidi-override" and len(t.get("x").split()) == 1


def svg_by_chromium(scene, tmp_path):
    return chromium_pixels(scene.to_svg(dpi=DPI), DPI, (WIDTH, HEIGHT * len(LABELS)), tmp_path)


def svg_by_librsvg(scene, tmp_path):
    return rsvg_pixels(scene.to_svg(dpi=DPI), DPI, tmp_path)


def pdf_by(reader):
    def draw(scene, tmp_path):
        return reader(scene.to_pdf(dpi=DPI), DPI)
    return draw


READERS = [
    pytest.param(svg_by_chromium, id="svg-chromium"),
    pytest.param(svg_by_librsvg, id="svg-librsvg"),
    pytest.param(pdf_by(pdftoppm), id="pdf-poppler"),
    pytest.param(pdf_by(mutool), id="pdf-mupdf"),
]


@pytest.mark.parametrize("reader", READERS)
def test_outside_readers_draw_every_label_as_our_png(embedded_faces, tmp_path, reader):
    scene = core.Scene(WIDTH, HEIGHT * len(LABELS))
    for row, (text, _) in enumerate(LABELS.values()):
        scene.add_text(X, Y + row * HEIGHT, text, SIZE)
    ours = pixels(scene.to_png(dpi=DPI))
    theirs = reader(scene, tmp_path)
    assert theirs.shape == ours.shape
    # Glyphs anti-alias a little differently in each reader, and poppler places them to a
    # quarter pixel: thin stems differ by up to 16 in the mean of an 8 x 8 pixel tile. Runs in
    # the order of the text, or a word's letters reversed, differ by more than 80 in every label.
    height, width = ours.shape[:2]
    tiles = nearest_difference(ours, theirs).reshape(height // 8, 8, width // 8, 8)
    assert tiles.mean(axis=(1, 3)).max() < 30


def extracted_words(text):
    return [word.strip("()") for word in text.split()]


def test_pdf_text_extracts_in_logical_order(embedded_faces, tmp_path):
    import subprocess

    import pypdf
    from outside_readers import outside_program

    scene = core.Scene(WIDTH, HEIGHT * len(LABELS))
    for row, (text, _) in enumerate(LABELS.values()):
        scene.add_text(X, Y + row * HEIGHT, text, SIZE)
    document = scene.to_pdf()
    path = tmp_path / "labels.pdf"
    path.write_bytes(document)
    poppler = subprocess.run([outside_program("pdftotext"), str(path), "-"], capture_output=True,
                             text=True, check=True).stdout
    pypdf_text = pypdf.PdfReader(io.BytesIO(document)).pages[0].extract_text()
    # Each line is one label; the readers may order a line's words as they see fit (and poppler
    # wraps lines in directional marks), but each word reads in the order of the text.
    for extracted in (poppler, pypdf_text):
        words = set(extracted_words(extracted.translate(dict.fromkeys(range(0x202A, 0x202F)))))
        for text, _ in LABELS.values():
            for word in extracted_words(text):
                assert word in words or any(word in found for found in words), (word, extracted)


def test_directional_formatting_characters_steer_and_are_never_missing(embedded_faces):
    scene = core.Scene(WIDTH, HEIGHT)
    # A right-to-left isolate makes Latin inside it read in a right-to-left run.
    isolated = "\u2067abc def\u2069"
    assert scene.missing_glyphs(isolated) == []
    scene.add_text(X, Y, isolated, SIZE)
    texts = list(ElementTree.fromstring(scene.to_svg()).iter(f"{SVG}text"))
    assert "".join(t.text for t in texts) == isolated
    assert pixels(scene.to_png(dpi=DPI)).min() < 100  # something was drawn


def test_runs_survive_pickling(embedded_faces):
    scene = label_scene("abc שלום 123 def")
    copy = pickle.loads(pickle.dumps(scene))
    assert copy.to_svg() == scene.to_svg()
    assert copy.to_pdf() == scene.to_pdf()


def test_math_labels_run_the_algorithm_too(embedded_faces):
    text, pieces = LABELS["hebrew in latin"]
    math = core.Scene(WIDTH, HEIGHT)
    math.add_math(X, Y, text, SIZE)
    assert np.abs(pixels(math.to_png(dpi=DPI)) - pixels(label_scene(text).to_png(dpi=DPI))
                  ).max() <= 2
    assert math.measure_math(text, SIZE)[0] == pytest.approx(math.measure_text(text, SIZE))
