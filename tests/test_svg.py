"""The SVG writer: exact documents, XML validity under hostile text, embedded fonts and images,
and agreement with our own PNG through an outside SVG renderer."""
import base64
import io
import inspect
import math
import re
import threading
import xml.dom.minidom
import xml.etree.ElementTree as ET

import numpy as np
import pytest
from fontTools.ttLib import TTFont

import _kestrine_core as core
from helpers import run_while
from outside_readers import embedded_fonts, rsvg_pixels
from pictures import decode_png
from scenes import every_kind_scene

SVG_NS = "{http://www.w3.org/2000/svg}"
XLINK_HREF = "{http://www.w3.org/1999/xlink}href"
RED, BLACK = (255, 0, 0, 255), (0, 0, 0, 255)


def header(width, height):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" '
            f'xmlns:xlink="http://www.w3.org/1999/xlink" width="{width}pt" height="{height}pt" '
            f'viewBox="0 0 {width} {height}">\n')


def svg_of(scene, **options):
    """The document of `scene`, after both strict XML parsers have read it."""
    text = scene.to_svg(**options)
    assert isinstance(text, str)
    xml.dom.minidom.parseString(text.encode("utf-8"))
    ET.fromstring(text.encode("utf-8"))
    return text


def root_of(scene, **options):
    return ET.fromstring(svg_of(scene, **options).encode("utf-8"))


def body(document, width, height):
    """What follows the header of a document that has no definitions."""
    assert document.startswith(header(width, height))
    return document[len(header(width, height)):]


def test_empty_scene_is_the_header_and_the_closing_tag():
    assert svg_of(core.Scene(640, 480)) == header(640, 480) + "</svg>\n"
    # page sizes in their shortest form, never with an exponent
    assert svg_of(core.Scene(100.5, 1e-7)) == header("100.5", "0.0000001") + "</svg>\n"
    assert svg_of(core.Scene(0.1, 1e22)) == header("0.1", "10000000000000000000000") + "</svg>\n"


@pytest.mark.parametrize("width, height, shown", [
    (0, 100, "0 x 100"), (-5, 100, "-5 x 100"), (float("nan"), 100, "NaN x 100"),
    (100, -math.inf, "100 x -inf"), (math.inf, 10, "inf x 10"),
])
def test_a_page_without_a_positive_finite_size_is_refused(width, height, shown):
    """As the PDF export refuses it: such a size has no valid document form."""
    with pytest.raises(ValueError) as raised:
        core.Scene(width, height).to_svg()
    assert str(raised.value) == f"figure size must be positive, got {shown} pt"


def test_groups_still_open_are_not_written(lenient):
    scene = core.Scene(10, 10)
    scene.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 5, 5))
    scene.add_path([(0, 0), (1, 1)], stroke_color=BLACK)
    assert svg_of(scene) == header(10, 10) + "</svg>\n"


def test_path_with_every_attribute():
    scene = core.Scene(20, 10)
    scene.add_path([(1, 2), (3.0625, -0.0004)], stroke_color=(255, 0, 16, 128), stroke_width=1.5,
                   fill_color=(0, 170, 255, 51), close=True, dash=[4, 2.5], cap="square",
                   join="bevel", fill_rule="evenodd")
    assert svg_of(scene) == header(20, 10) + (
        '<path d="M1.000 2.000 L3.062 -0.000 Z" fill="#00aaff" fill-opacity="0.200" '
        'fill-rule="evenodd" stroke="#ff0010" stroke-width="1.500" stroke-opacity="0.502" '
        'stroke-linecap="square" stroke-linejoin="bevel" stroke-dasharray="4.000,2.500"/>\n'
        "</svg>\n")


@pytest.mark.parametrize("options, attributes", [
    ({}, ' fill="none" stroke="none"'),
    ({"fill_rule": "evenodd"}, ' fill="none" fill-rule="evenodd" stroke="none"'),
    ({"fill_color": (1, 2, 3, 255)}, ' fill="#010203" stroke="none"'),
    ({"fill_color": (1, 2, 3, 0)}, ' fill="#010203" fill-opacity="0.000" stroke="none"'),
    ({"stroke_color": BLACK}, ' fill="none" stroke="#000000" stroke-width="1.000" '
                              'stroke-linejoin="round"'),
    ({"stroke_color": BLACK, "cap": "round", "join": "miter", "dash": [5.0]},
     ' fill="none" stroke="#000000" stroke-width="1.000" stroke-linecap="round"'),
    ({"stroke_color": (0, 0, 0, 254), "join": "bevel", "dash": [1, 2, 3]},
     ' fill="none" stroke="#000000" stroke-width="1.000" stroke-opacity="0.996" '
     'stroke-linejoin="bevel" stroke-dasharray="1.000,2.000,3.000"'),
    ({"stroke_color": BLACK, "stroke_width": 3.0, "fill_color": None, "close": False},
     ' fill="none" stroke="#000000" stroke-width="3.000" stroke-linejoin="round"'),
])
def test_paint_attributes(options, attributes):
    scene = core.Scene(10, 10)
    scene.add_path([(0, 0), (1, 1)], **options)
    assert body(svg_of(scene), 10, 10) == (
        f'<path d="M0.000 0.000 L1.000 1.000"{attributes}/>\n</svg>\n')


@pytest.mark.parametrize("points, close, data", [
    ([], True, ""),
    ([(1, 2)], False, "M1.000 2.000"),
    ([(1, 2)], True, "M1.000 2.000 Z"),
    ([(0.0005, -0.0005), (2.0625, 1e9)], False, "M0.001 -0.001 L2.062 1000000000.000"),
    ([(float("nan"), float("inf")), (-0.0, float("-inf"))], False, "MNaN inf L-0.000 -inf"),
])
def test_path_data(points, close, data):
    scene = core.Scene(10, 10)
    scene.add_path(points, close=close)
    assert body(svg_of(scene), 10, 10) == (
        f'<path d="{data}" fill="none" stroke="none"/>\n</svg>\n')


def test_three_decimals_round_the_exact_binary_value():
    rng = np.random.default_rng(5)
    values = np.concatenate([rng.uniform(-1000, 1000, 400),
                             np.round(rng.uniform(-100, 100, 400), 4),  # many near-ties
                             np.arange(-40, 40) / 16 + 1 / 2048,  # exact ties
                             [5e-324, -5e-324, 1e-300, 123456789.0005]])
    points = [(float(x), float(y)) for x, y in zip(values[0::2], values[1::2])]
    scene = core.Scene(10, 10)
    scene.add_path(points)
    data = re.search(r' d="([^"]*)"', svg_of(scene)).group(1)
    numbers = re.findall(r"-?[0-9.]+", data)
    assert numbers == [f"{v:.3f}" for point in points for v in point]


def test_circle_clip_and_cubics():
    scene = core.Scene(10, 10)
    scene.begin_group(1, 0, 0, 1, 0, 0, clip_circle=(5, 5, 4))
    scene.end_group()
    document = svg_of(scene)
    clip = re.search(r'<clipPath id="clip0" clipPathUnits="userSpaceOnUse"><path d="([^"]*)"/>'
                     r"</clipPath>\n", document).group(1)
    assert clip.startswith("M9.000 5.000 C9.000 7.208 ") and clip.endswith(" 9.000 5.000 Z")
    assert clip.count("C") == 4


def test_nested_clips_and_marker_numbering():
    scene = core.Scene(50, 40)
    scene.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 40, 30))
    scene.add_markers_xform([1, 2], [3, 4], 1, 0, 1, 0, "s", 2, RED)
    scene.begin_group(2, 0, 0, 2, 5, -5, clip=(1, 1, 2, 2), opacity=0.5)
    scene.add_markers_xform_colored([1], [1], 1, 0, 1, 0, "D", 4, [(0, 0, 255, 128)],
                                    edge_color=BLACK, edge_width=0.5)
    scene.end_group()
    scene.end_group()
    scene.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 1, 1))
    scene.end_group()
    scene.add_markers_xform([], [], 1, 0, 1, 0, "s", 2, BLACK)  # no positions: no number
    scene.add_markers_xform([7, float("nan")], [8, 9], 1, 0, 1, 0, "+", 2, (0, 128, 0, 255))
    rect = "M{0}.000 {1}.000 L{2}.000 {1}.000 L{2}.000 {3}.000 L{0}.000 {3}.000 Z"
    clip = '<clipPath id="clip{}" clipPathUnits="userSpaceOnUse"><path d="{}"/></clipPath>\n'
    round_edge = 'stroke-linecap="round" stroke-linejoin="round"'
    assert svg_of(scene) == header(50, 40) + (
        "<defs>"
        + clip.format(0, rect.format(0, 0, 40, 30))
        + '<path id="m0" d="M-1.000 -1.000 L1.000 -1.000 L1.000 1.000 L-1.000 1.000 Z"/>\n'
        + clip.format(1, rect.format(1, 1, 3, 3))
        + '<path id="m1" d="M0.000 -2.000 L1.600 0.000 L0.000 2.000 L-1.600 0.000 Z"/>\n'
        + clip.format(2, rect.format(0, 0, 1, 1))
        + '<path id="m2" d="M-1.000 0.000 L1.000 0.000 M0.000 -1.000 L0.000 1.000"/>\n'
        "</defs>\n"
        '<g clip-path="url(#clip0)">\n'
        '<g fill="#ff0000" stroke="none">\n'
        '<use xlink:href="#m0" x="1.000" y="3.000"/>\n'
        '<use xlink:href="#m0" x="2.000" y="4.000"/>\n'
        "</g>\n"
        '<g transform="matrix(2.000,0.000,0.000,2.000,5.000,-5.000)" opacity="0.500" '
        'clip-path="url(#clip1)">\n'
        '<g fill="#0000ff" fill-opacity="0.502" stroke="#000000" stroke-width="0.500" '
        f"{round_edge}>\n"
        '<use xlink:href="#m1" x="1.000" y="1.000" fill="#0000ff" fill-opacity="0.502"/>\n'
        "</g>\n"
        "</g>\n"
        "</g>\n"
        '<g clip-path="url(#clip2)">\n'
        "</g>\n"
        f'<g fill="none" stroke="#008000" stroke-width="1.000" {round_edge}>\n'
        '<use xlink:href="#m2" x="7.000" y="8.000"/>\n'
        "</g>\n"
        "</svg>\n")


@pytest.mark.parametrize("transform, opacity, attributes", [
    ((1, 0, 0, 1, 0, 0), 1.0, ""),
    ((1, 0, 0, 1, 0, 0), 1.5, ""),
    ((1, 0, 0, 1, 0, 0), float("nan"), ""),
    ((1, 0, 0, 1, 0, 0), 0.25, ' opacity="0.250"'),
    ((1, 0, 0, 1, 0, 0), -1.0, ' opacity="-1.000"'),
    ((-0.0, 0, 0, 1, 0, 0), 1.0, ' transform="matrix(-0.000,0.000,0.000,1.000,0.000,0.000)"'),
    ((1, 0, 0, 1, 0, -0.0), 1.0, ""),  # -0 equals 0: still the identity
    ((1, 0, 0, 1, float("nan"), 0), 1.0,
     ' transform="matrix(1.000,0.000,0.000,1.000,NaN,0.000)"'),
    ((0.5, 0.8660254, -0.8660254, 0.5, 10, 20), 0.7,
     ' transform="matrix(0.500,0.866,-0.866,0.500,10.000,20.000)" opacity="0.700"'),
])
def test_group_attributes(transform, opacity, attributes):
    scene = core.Scene(10, 10)
    scene.begin_group(*transform, opacity=opacity)
    scene.add_path([(0, 0)])
    scene.end_group()
    assert body(svg_of(scene), 10, 10) == (
        f'<g{attributes}>\n<path d="M0.000 0.000" fill="none" stroke="none"/>\n</g>\n</svg>\n')


def test_clip_rule_follows_the_clip():
    # Every clip the module builds uses nonzero, so no clip-rule is ever written.
    scene = core.Scene(10, 10)
    scene.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 5, 5), clip_circle=(5, 5, 2))
    scene.end_group()
    document = svg_of(scene)
    assert "clip-rule" not in document and document.count("<clipPath") == 1
    assert 'd="M7.000 5.000 C' in document  # the circle wins over the rectangle


def test_markers_with_per_point_colours():
    scene = core.Scene(10, 10)
    colors = [(255, 0, 0, 255), (0, 255, 0, 10), (0, 0, 255, 255)]
    scene.add_markers_xform_colored([1, float("nan"), 3], [1, 2, 3], 2, 0.5, 1, 0, "s", 1, colors)
    document = svg_of(scene)
    assert document.endswith(
        '<g fill="#ff0000" stroke="none">\n'
        '<use xlink:href="#m0" x="2.500" y="1.000" fill="#ff0000"/>\n'
        '<use xlink:href="#m0" x="6.500" y="3.000" fill="#0000ff"/>\n'
        "</g>\n</svg>\n")


def test_a_marker_series_is_one_shape_and_one_use_per_point():
    scene = core.Scene(100, 100)
    rng = np.random.default_rng(3)
    xs, ys = rng.uniform(0, 100, 5000), rng.uniform(0, 100, 5000)
    colors = [tuple(int(v) for v in c) + (255,) for c in rng.integers(0, 256, (5000, 3))]
    scene.add_markers_xform_colored(xs, ys, 1, 0, 1, 0, "o", 4, colors)
    root = root_of(scene)
    shapes = root.findall(f"{SVG_NS}defs/{SVG_NS}path")
    uses = root.findall(f"{SVG_NS}g/{SVG_NS}use")
    assert [shape.get("id") for shape in shapes] == ["m0"]
    assert shapes[0].get("d").count("C") == 4
    assert len(uses) == 5000 and {use.get(XLINK_HREF) for use in uses} == {"#m0"}
    assert [(float(u.get("x")), float(u.get("y"))) for u in uses[:3]] == [
        (round(x, 3), round(y, 3)) for x, y in zip(xs[:3], ys[:3])]
    assert [u.get("fill") for u in uses[:3]] == ["#%02x%02x%02x" % c[:3] for c in colors[:3]]


# Text

def text_elements(root):
    return list(root.iter(f"{SVG_NS}text"))


def test_text_element():
    scene = core.Scene(100, 50)
    size = 7.3
    scene.add_text(10, 20.25, "AV'", size, (10, 20, 30, 128))
    document = svg_of(scene)
    # the pair is kerned: V starts where the kerned pair ends less its own advance
    kerned = scene.measure_text("AV", size)
    xs = " ".join(f"{x:.3f}" for x in (10, 10 + kerned - scene.measure_text("V", size),
                                        10 + kerned))
    fonts = embedded_fonts(document)
    assert list(fonts) == ["KestrineFont0"] and fonts["KestrineFont0"] == core.body_font_bytes()
    assert document.endswith(
        f'</style></defs>\n<text x="{xs}" y="20.250 20.250 20.250" '
        "font-family=\"'KestrineFont0', sans-serif\" font-size=\"7.3\" fill=\"#0a141e\" "
        "opacity=\"0.502\" xml:space=\"preserve\">AV'</text>\n</svg>\n")


@pytest.mark.parametrize("size, text", [(10.0, "10"), (7.3, "7.3"), (0.1, "0.1"),
                                        (1e-7, "0.0000001"), (16777217.0, "16777216"),
                                        (10 * 0.72, "7.2")])
def test_font_size_is_the_shortest_single_precision_form(size, text):
    scene = core.Scene(10, 10)
    scene.add_text(0, 0, "x", size)
    assert text_elements(root_of(scene))[0].get("font-size") == text


def test_one_font_file_is_embedded_once():
    scene = core.Scene(200, 100)
    scene.add_text(1, 2, "ab", 10)
    scene.add_text(3, 4, "", 12)  # no glyphs: no element, but its font counts
    scene.begin_group(1, 0, 0, 1, 0, 0)
    scene.add_text(5, 6, "cd", 14, font="body-bold")
    scene.add_text(7, 8, "ef", 16)
    scene.end_group()
    document = svg_of(scene)
    fonts = embedded_fonts(document)
    assert list(fonts) == ["KestrineFont0", "KestrineFont1"]
    assert fonts["KestrineFont0"] == core.body_font_bytes()
    assert TTFont(io.BytesIO(fonts["KestrineFont1"]))["name"].getDebugName(2) == "Bold"
    families = [(e.text, e.get("font-family")) for e in text_elements(ET.fromstring(document))]
    assert families == [("ab", "'KestrineFont0', sans-serif"),
                        ("cd", "'KestrineFont1', sans-serif"),
                        ("ef", "'KestrineFont0', sans-serif")]


def test_an_empty_run_writes_no_element_but_embeds_its_font():
    scene = core.Scene(10, 10)
    scene.add_text(1, 1, "", 10)
    document = svg_of(scene)
    assert "<text" not in document and list(embedded_fonts(document)) == ["KestrineFont0"]


def test_document_grows_with_the_glyphs_not_with_the_font():
    def document(count):
        scene = core.Scene(600, 400)
        for k in range(count):
            scene.add_text(k % 600, k % 400, f"{k:05d}", 8)
        return svg_of(scene)

    one, many = document(1), document(2000)
    assert many.count("@font-face") == 1
    per_label = (len(many) - len(one)) / 1999
    assert per_label < 300 and len(one) > len(core.body_font_bytes())


def test_fallback_runs_and_math_use_their_own_fonts():
    scene = core.Scene(200, 100)
    scene.add_math(10, 50, r"$\sum_{i=1}^n x_i^2 + \sqrt{\alpha}$", 12)
    document = svg_of(scene)
    fonts = embedded_fonts(document)
    for data in fonts.values():
        TTFont(io.BytesIO(data))  # each embedded file is a whole font
    used = {e.get("font-family").split("'")[1] for e in text_elements(ET.fromstring(document))}
    assert used <= set(fonts) and len(used) >= 1
    assert "<path d=" in document  # the radical's rule


HOSTILE = [
    ("nul \x00 and bell \x07", "nul \ufffd and bell \ufffd"),
    ("\x01\x08\x0b\x0c\x0e\x1f", "\ufffd" * 6),
    ("]]> </text> <!-- --> <![CDATA[", "]]> </text> <!-- --> <![CDATA["),
    ("\"quoted\" & 'single' <b>", "\"quoted\" & 'single' <b>"),
    ("noncharacters \ufffe \uffff", "noncharacters \ufffd \ufffd"),
    ("tab\tfeed\nbreak", "tab\tfeed\nbreak"),
    ("\x7f\x85\u2028 \U0001f600 é", "\x7f\x85\u2028 \U0001f600 é"),
]


@pytest.mark.parametrize("text, shown", HOSTILE)
def test_hostile_text_stays_well_formed(text, shown):
    scene = core.Scene(100, 50)
    scene.add_text(1, 20, text, 10)
    scene.add_path([(0, 0), (1, 1)], stroke_color=BLACK)  # an element after the text survives
    document = svg_of(scene)
    root = ET.fromstring(document.encode("utf-8"))
    assert "".join(e.text or "" for e in text_elements(root)) == shown
    assert len(root.findall(f"{SVG_NS}path")) == 1
    dom = xml.dom.minidom.parseString(document.encode("utf-8"))
    assert "".join(n.firstChild.data for n in dom.getElementsByTagName("text")
                   if n.firstChild) == shown


def test_random_hostile_labels_stay_well_formed():
    alphabet = ("<>&\"'];-!\r\n\t \x00\x01\x1f\x7f\x85\ud7ff\ue000\ufffd\ufffe\uffff"
                "\U00010000\U0010ffff\u0301\u202e\u05d0a\u00e9")
    rng = np.random.default_rng(11)
    scene = core.Scene(100, 100)
    labels = ["".join(rng.choice(list(alphabet), rng.integers(1, 12))) for _ in range(300)]
    for k, label in enumerate(labels):
        scene.add_text(k % 100, k % 90, label, 6)
    root = root_of(scene)
    # each label is split into runs by face; joined again, they are the label with what XML
    # cannot hold replaced (and line ends as a parser reads them: CR LF or CR alone as LF)
    forbidden = dict.fromkeys([*range(0x20), 0xfffe, 0xffff], "\ufffd") | {9: "\t", 10: "\n"}
    expected = "".join(label.replace("\r\n", "\n").replace("\r", "\n").translate(forbidden)
                       for label in labels)
    assert "".join(e.text or "" for e in text_elements(root)) == expected


def test_markup_characters_are_escaped_and_the_apostrophe_is_not():
    scene = core.Scene(10, 10)
    scene.add_text(0, 0, "a<b>&\"c'", 10)
    assert ' xml:space="preserve">a&lt;b&gt;&amp;&quot;c\'</text>\n' in svg_of(scene)


def test_hostile_math_labels_stay_well_formed():
    scene = core.Scene(100, 50)
    for label in ["$\x00\ufffe$", "$\\mathrm{</text>}$", "$a]]>b$", "a\x0b$x$\x1f"]:
        scene.add_math(1, 20, label, 10)
    # Markup in a label stays text; characters XML cannot hold become U+FFFD.
    shown = "".join(element.text for element in text_elements(root_of(scene)))
    assert "</text>" in shown and "a]]>b" in shown
    assert not {"\x00", "\ufffe", "\x0b", "\x1f"} & set(shown)


# Images

def images_of(root):
    """(x, y, width, height, RGBA pixels) of every <image>, the PNG decoded by Pillow."""
    found = []
    for element in root.iter(f"{SVG_NS}image"):
        assert element.get("preserveAspectRatio") == "none"
        prefix, data = element.get(XLINK_HREF).split(",", 1)
        assert prefix == "data:image/png;base64"
        png = base64.b64decode(data, validate=True)
        chunks = []
        pos = 8
        while pos < len(png):
            length = int.from_bytes(png[pos:pos + 4], "big")
            chunks.append(png[pos + 4:pos + 8].decode())
            pos += 12 + length
        assert chunks[0] == "IHDR" and chunks[-1] == "IEND" and set(chunks[1:-1]) == {"IDAT"}
        found.append(tuple(float(element.get(k)) for k in ("x", "y", "width", "height"))
                     + (decode_png(png),))
    return found


def solid_image(width, height, rgba=(200, 40, 90, 255)):
    return bytes(rgba) * (width * height)


@pytest.mark.parametrize("native, shown, dpi, embedded", [
    (100, 360, 200.0, 1000),  # each pixel wider than a point: enlarged to the dpi
    (100, 360, None, 1000),   # the default dpi is 200
    (100, 360, 72.0, 360),
    (100, 50, 200.0, 100),    # a target of 139, but pixels narrower than a point: native
    (1000, 72, 200.0, 200),   # reduced
    (100, 360, 0.0, 1000),    # a dpi that is not a positive number counts as 200
    (100, 360, -72.0, 1000),
    (100, 360, float("nan"), 1000),
    (100, 36, 100.0, 50),     # reduced at a lower dpi
    (1, 360, 200.0, 1),       # a single pixel is never enlarged
])
def test_embedded_image_sizes(lenient, native, shown, dpi, embedded):
    scene = core.Scene(400, 400)
    scene.add_image(solid_image(native, native), native, native, 10, 20, shown, shown)
    [(x, y, w, h, pixels)] = images_of(root_of(scene, **({} if dpi is None else {"dpi": dpi})))
    assert (x, y, w, h) == (10, 20, shown, shown)
    assert pixels.shape == (embedded, embedded, 4)
    assert (pixels == (200, 40, 90, 255)).all()


def test_image_size_follows_the_enclosing_transforms():
    scene = core.Scene(400, 400)
    scene.begin_group(0, 2, -2, 0, 300, 0)  # a quarter turn and a doubling
    scene.begin_group(1, 0, 0, 0.5, 0, 0)
    scene.add_image(solid_image(100, 100), 100, 100, 0, 0, 180, 72)
    scene.end_group()
    scene.end_group()
    # shown 360 points wide (enlarged to 1000) and 72 high (kept: 100 pixels over 72 points)
    [(x, y, w, h, pixels)] = images_of(root_of(scene))
    assert (x, y, w, h) == (0, 0, 180, 72) and pixels.shape == (100, 1000, 4)


def test_image_destination_and_unusable_images(lenient):
    scene = core.Scene(100, 100)
    scene.add_image(solid_image(20, 20), 20, 20, 10.5, 20, -4, -8)  # normalised: x 6.5, y 12
    scene.add_image(solid_image(2, 2), 2, 2, 1, 1, 0, 5)  # zero width: native pixels
    scene.add_image(bytes(10), 2, 2, 0, 0, 50, 50)  # a buffer shorter than the grid
    scene.add_image(b"", 0, 5, 0, 0, 50, 50)  # no pixels at all
    scene.add_image(solid_image(3, 3), 3, 3, float("nan"), 0, 5, 5)
    scene.add_path([(0, 0), (1, 1)], stroke_color=BLACK)  # the rest of the scene still writes
    root = root_of(scene)
    found = [(x, y, w, h, p.shape) for x, y, w, h, p in images_of(root)]
    assert found[:2] == [(6.5, 12, 4, 8, (20, 11, 4)), (1, 1, 0, 5, (2, 2, 4))]
    # a NaN edge: no width to size by, so the columns stay native; the rows are enlarged
    x, y, w, h, shape = found[2]
    assert math.isnan(x) and math.isnan(w) and (y, h, shape) == (0, 5, (14, 3, 4))
    assert len(found) == 3 and len(root.findall(f"{SVG_NS}path")) == 1


def test_image_pixels_are_resampled_straight_alpha():
    # A 2 x 2 image enlarged to 4 x 4 (each pixel 18 points, at 16 dpi): 2 x 2 blocks, the
    # transparent pixel fully transparent.
    colors = [(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 255), (9, 9, 9, 0)]
    scene = core.Scene(100, 100)
    scene.add_image(b"".join(bytes(c) for c in colors), 2, 2, 0, 0, 36, 36)
    [(*_, pixels)] = images_of(root_of(scene, dpi=8.0))
    assert pixels.shape == (4, 4, 4)
    blocks = [tuple(pixels[r, c]) for r, c in [(0, 0), (0, 3), (3, 0), (3, 3)]]
    assert blocks == colors[:3] + [(0, 0, 0, 0)]
    assert (pixels[:2, :2] == colors[0]).all() and (pixels[2:, 2:] == 0).all()


def test_heatmap_is_resampled_in_value_space():
    lut = core.colormap_rgba_lut(core.colormap_table("viridis"), 1.0)
    table = {tuple(lut[k:k + 3]) for k in range(0, 1024, 4)}
    values = np.linspace(0, 1, 7 * 5).reshape(5, 7)
    values[2, 3] = np.nan
    scene = core.Scene(400, 400)
    scene.add_colormapped_image(values.ravel(), 7, 5, 0, 1, lut, True, 0, 0, 300, 200)
    [(*_, pixels)] = images_of(root_of(scene, dpi=72.0))
    assert pixels.shape == (200, 300, 4)
    opaque = pixels[pixels[..., 3] == 255]
    assert {tuple(p[:3]) for p in opaque} <= table
    assert (pixels[..., 3] < 255).any()  # the hole


def test_dpi_argument():
    scene = core.Scene(10, 10)
    assert str(inspect.signature(scene.to_svg)) == "(dpi=Ellipsis)"
    assert "default dpi is 200.0" in scene.to_svg.__doc__
    assert svg_of(scene, dpi=72) == svg_of(scene) == scene.to_svg(300.0)
    with pytest.raises(TypeError) as raised:
        scene.to_svg(dpi="high")
    assert str(raised.value).startswith("argument 'dpi': ")
    with pytest.raises(TypeError):
        scene.to_svg(1.0, 2.0)
    with pytest.raises(TypeError):
        scene.to_svg(resolution=1.0)


def test_deep_nesting():
    scene = core.Scene(10, 10)
    for _ in range(64):
        scene.begin_group(1, 0, 0, 1, 0.5, 0, clip=(0, 0, 10, 10), opacity=0.9)
    scene.add_text(0, 5, "deep", 4)
    for _ in range(64):
        scene.end_group()
    root = root_of(scene)
    assert len(root.findall(f"{SVG_NS}defs/{SVG_NS}clipPath")) == 64
    assert len(list(root.iter(f"{SVG_NS}text"))) == 1


# Threads

def marker_scene(core, count):
    rng = np.random.default_rng(9)
    scene = core.Scene(640, 480)
    scene.add_markers_xform(rng.uniform(0, 640, count), rng.uniform(0, 480, count), 1, 0, 1, 0,
                            "o", 3, (20, 90, 200, 180))
    return scene


def test_concurrent_exports_of_one_scene():
    scene = marker_scene(core, 20_000)
    scene.add_text(10, 10, "threads", 10)
    expected = scene.to_svg()
    results = []
    threads = [threading.Thread(target=lambda: results.append(scene.to_svg())) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [expected] * 4
    scene.end_group()  # the shared borrows are all released


def test_adding_while_exporting_fails_at_once():
    scene = marker_scene(core, 100_000)

    def export():
        while True:
            try:
                return scene.to_svg()
            except RuntimeError:  # the probe's own call held the scene as the export began
                continue

    error, document = run_while(export, scene.end_group)
    assert error is not None and str(error) == "Already borrowed"
    assert document.endswith("</svg>\n")


# Agreement with an outside renderer

def test_outside_renderer_agrees_with_our_png(tmp_path):
    dpi = 144
    scene = every_kind_scene(core)
    ours = decode_png(scene.to_png(dpi=dpi))[..., :3].astype(int)
    theirs = rsvg_pixels(svg_of(scene, dpi=dpi), dpi, tmp_path)
    assert theirs.shape == ours.shape == (400, 600, 3)
    difference = np.abs(ours - theirs).max(axis=2)
    # Anti-aliasing differs a little along edges. A mark misplaced by a point, or a colour off
    # by a few units, moves the mean of its 10 x 10 pixel tiles far beyond that.
    tiles = difference.reshape(40, 10, 60, 10).mean(axis=(1, 3))
    assert difference.mean() < 0.5 and tiles.max() < 6

    def ink(pixels):
        """The bounding box of the dark pixels of the text line."""
        ys, xs = np.nonzero(pixels[320:380, 180:560].min(axis=2) < 100)
        return ys.min(), ys.max(), xs.min(), xs.max()

    assert ink(ours) == ink(theirs)
