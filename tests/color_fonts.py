"""A small TrueType font of colour glyphs, built with fontTools alone, and the description of
every glyph's paint that both the font and the tests' NumPy references are made from.

The paint is described once, as a tree of the node types below, in font units with y up; the
builder turns it into COLR/CPAL (or CBLC/CBDT for the bitmap glyph), and the tests evaluate
the very same tree at pixel centres. Every edge is on a grid of 20 font units: at 1000 units
per em, a label at 100 px per em puts it on a pixel boundary (10 units a pixel), and one at 50
px per em too (20 units a pixel); the squares, the panel, the plain letter and the bitmap keep
to a grid of 100 units, whole pixels at 60 px per em as well. Every number is exactly representable in the
table's own format (F2Dot14 offsets and alphas, 16.16 transforms, biased F2Dot14 angles that
are multiples of 45 degrees), so the font holds the values the references use.
"""
import io
from dataclasses import dataclass

import numpy as np
from fontTools.colorLib.builder import buildCOLR, buildCPAL
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables.BitmapGlyphMetrics import SmallGlyphMetrics
from fontTools.ttLib.tables.C_B_D_T_ import cbdt_bitmap_format_17
from fontTools.ttLib.tables.E_B_L_C_ import SbitLineMetrics, Strike, eblc_index_sub_table_1
from PIL import Image

FAMILY = "Kestrine Colour Test"
UPEM = 1000
ASCENT, DESCENT = 800, -200
FOREGROUND = 0xFFFF  # the palette index that stands for the text colour

# Palette 0, as (r, g, b, a) bytes.
PALETTE = [
    (220, 40, 40, 255),   # 0 red
    (30, 160, 70, 255),   # 1 green
    (40, 70, 230, 255),   # 2 blue
    (250, 200, 20, 255),  # 3 yellow
    (0, 160, 255, 192),   # 4 translucent sky
    (230, 30, 30, 128),   # 5 half-transparent red
    (200, 200, 200, 255),  # 6 grey
    (120, 60, 200, 255),  # 7 purple
]


# ---- paint nodes (font units, y up) --------------------------------------------------------

@dataclass(frozen=True)
class Solid:
    color: int            # palette index, or FOREGROUND
    alpha: float = 1.0


@dataclass(frozen=True)
class Stop:
    offset: float
    color: int
    alpha: float = 1.0


@dataclass(frozen=True)
class Line:
    extend: str           # "pad", "repeat" or "reflect"
    stops: tuple


@dataclass(frozen=True)
class Linear:
    p0: tuple
    p1: tuple
    p2: tuple             # with p0, the direction of the lines of equal colour
    line: Line


@dataclass(frozen=True)
class Radial:
    c0: tuple
    r0: float
    c1: tuple
    r1: float
    line: Line


@dataclass(frozen=True)
class Sweep:
    center: tuple
    start: float          # degrees, counter-clockwise from the x axis
    end: float
    line: Line


@dataclass(frozen=True)
class Clip:
    """PaintGlyph: `paint` clipped to the outline of the helper glyph `outline`."""
    outline: str
    paint: object


@dataclass(frozen=True)
class Transform:
    matrix: tuple         # (xx, yx, xy, yy, dx, dy): x' = xx x + xy y + dx, y' = yx x + yy y + dy
    paint: object


@dataclass(frozen=True)
class Composite:
    mode: str             # a CompositeMode name as fontTools spells it ("src_in", ...)
    source: object
    backdrop: object


@dataclass(frozen=True)
class Layers:
    paints: tuple         # bottom first


@dataclass(frozen=True)
class Bitmap:
    """A CBDT image of blocks of solid colour: `blocks` rows (top first) of (r, g, b, a)
    straight-alpha colours, each block `block` pixels square, at a strike of `ppem` pixels per
    em, its top left corner `bearing` = (x, y) pixels from the glyph origin (y up)."""
    blocks: tuple
    block: int
    bearing: tuple
    ppem: int

    def pixels(self):
        rows = np.array(self.blocks, dtype=np.uint8)
        return np.repeat(np.repeat(rows, self.block, 0), self.block, 1)

    def png(self):
        out = io.BytesIO()
        Image.fromarray(self.pixels(), "RGBA").save(out, "PNG")
        return out.getvalue()

    def box(self):
        """(x0, y0, x1, y1) in font units, y up."""
        unit = UPEM / self.ppem
        height, width = self.pixels().shape[:2]
        x0, top = self.bearing[0] * unit, self.bearing[1] * unit
        return (x0, top - height * unit, x0 + width * unit, top)


@dataclass(frozen=True)
class Glyph:
    """A mapped glyph: `paint` for COLRv1, `layers` ((outline, palette index), bottom first) for
    COLRv0, `bitmap` for CBDT, or none of them for a plain glyph drawn from `outline`."""
    name: str
    char: str
    advance: int
    outline: str = ""     # its own glyf outline (for a colour glyph, the monochrome fallback)
    paint: object = None
    layers: tuple = ()
    clip_box: tuple = None
    bitmap: Bitmap = None


def rect(x0, y0, x1, y1):
    return ((x0, y0), (x0, y1), (x1, y1), (x1, y0))  # clockwise, y up


# Helper outlines (unmapped glyphs): contours of integer points, straight edges only.
OUTLINES = {
    "plainA": ((
        (100, 0), (100, 700), (300, 700), (300, 200), (500, 200), (500, 0)),),  # an L
    "fallback": (rect(100, 100, 900, 700),),
    "squareA": (rect(100, 100, 600, 600),),
    "squareB": (rect(400, 300, 900, 800),),
    "panel": (rect(100, 100, 900, 700),),
    "band": (rect(100, 300, 900, 500),),
    "triangle": (((100, 100), (500, 780), (900, 100)),),
    "centred": (rect(-200, -200, 200, 200),),
}

RGB3 = (Stop(0, 0), Stop(0.5, 1), Stop(1, 2))

BITMAP = Bitmap(
    blocks=(
        ((220, 40, 40, 255), (30, 160, 70, 255), (40, 70, 230, 255), (250, 200, 20, 255)),
        ((120, 60, 200, 255), (0, 0, 0, 0), (0, 160, 255, 128), (20, 20, 20, 255)),
        ((255, 128, 0, 255), (200, 200, 200, 255), (60, 200, 200, 255), (250, 90, 160, 255)),
    ),
    block=20, bearing=(10, 70), ppem=100)  # 80 x 60 pixels: x 100..900, y 100..700

GLYPHS = [
    Glyph("plain", "A", 600, outline="plainA"),
    # COLRv0: a palette square under a square in the text colour; they overlap in 400..600 x
    # 300..600.
    Glyph("layered", "\ue000", 1000, "fallback",
          layers=(("squareA", 0), ("squareB", FOREGROUND))),
    # COLRv1 gradients, each on the panel.
    Glyph("linear_pad", "\ue001", 1000, "fallback", paint=Clip("panel", Linear(
        (300, 200), (700, 200), (500, 600),  # lines of equal colour along (1, 2)
        Line("pad", (Stop(0.25, 0), Stop(0.5, 1), Stop(0.75, 2, 0.25)))))),
    Glyph("linear_repeat", "\ue002", 1000, "fallback", paint=Clip("panel", Linear(
        (260, 400), (560, 400), (260, 700), Line("repeat", (Stop(0, 3), Stop(1, 2)))))),
    Glyph("linear_reflect", "\ue003", 1000, "fallback", paint=Clip("panel", Linear(
        (200, 200), (400, 400), (0, 400),
        Line("reflect", (Stop(0, 0), Stop(0.5, FOREGROUND, 0.5), Stop(1, 2)))))),
    Glyph("radial_pad", "\ue004", 1000, "fallback", paint=Clip("panel", Radial(
        (440, 400), 60, (500, 400), 300, Line("pad", (Stop(0, 3), Stop(1, 7)))))),
    Glyph("radial_reflect", "\ue005", 1000, "fallback", paint=Clip("panel", Radial(
        (460, 440), 40, (500, 400), 240, Line("reflect", (Stop(0, 3), Stop(1, 7)))))),
    Glyph("sweep_pad", "\ue006", 1000, "fallback", paint=Clip("panel", Sweep(
        (500, 400), 45, 315, Line("pad", RGB3)))),
    Glyph("sweep_repeat", "\ue007", 1000, "fallback", paint=Clip("panel", Sweep(
        (500, 400), 0, 90, Line("repeat", (Stop(0, 3), Stop(1, 2)))))),
    # A square centred on the origin, with its gradient, turned and shrunk about the origin
    # (by atan(1/3) and 0.79) and moved to (500, 400).
    Glyph("transformed", "\ue008", 1000, "fallback", paint=Transform(
        (0.75, 0.25, -0.25, 0.75, 500, 400),
        Clip("centred", Linear((-200, 0), (200, 0), (-200, 100),
                               Line("pad", (Stop(0, 0), Stop(1, 2))))))),
    # The panel in a solid colour, cut to a clip box inside it.
    Glyph("clip_box", "\ue009", 1000, "fallback", paint=Clip("panel", Solid(1)),
          clip_box=(300, 200, 700, 600)),
    # One outline clipping another: the band within the triangle, in the text colour.
    Glyph("nested_clip", "\ue00a", 1000, "fallback",
          paint=Clip("triangle", Clip("band", Solid(FOREGROUND)))),
    # Composites over a grey panel that lies beneath them, outside the composite's group.
    Glyph("src_in", "\ue00b", 1000, "fallback", paint=Layers((
        Clip("panel", Solid(6)),
        Composite("src_in", Clip("squareB", Solid(2)), Clip("squareA", Solid(5)))))),
    Glyph("multiply", "\ue00c", 1000, "fallback", paint=Layers((
        Clip("panel", Solid(6)),
        Composite("multiply", Clip("squareB", Solid(4)), Clip("squareA", Solid(3)))))),
    Glyph("dest_out", "\ue00d", 1000, "fallback", paint=Layers((
        Clip("panel", Solid(6)),
        Composite("dest_out", Clip("squareB", Solid(0, 0.5)), Clip("squareA", Solid(1)))))),
    # CBDT: the bitmap glyph has no outline at all.
    Glyph("bitmap", "\ue00e", 900, bitmap=BITMAP),
]

BY_NAME = {glyph.name: glyph for glyph in GLYPHS}


# ---- the font ------------------------------------------------------------------------------

def _outline_glyph(contours):
    pen = TTGlyphPen(None)
    for contour in contours:
        pen.moveTo(contour[0])
        for point in contour[1:]:
            pen.lineTo(point)
        pen.closePath()
    return pen.glyph()


def _color_line(line):
    return {"Extend": line.extend,
            "ColorStop": [{"StopOffset": s.offset, "PaletteIndex": s.color, "Alpha": s.alpha}
                          for s in line.stops]}


def _paint(node):
    """The fontTools builder's dict for a paint node."""
    if isinstance(node, Solid):
        return {"Format": 2, "PaletteIndex": node.color, "Alpha": node.alpha}
    if isinstance(node, Linear):
        (x0, y0), (x1, y1), (x2, y2) = node.p0, node.p1, node.p2
        return {"Format": 4, "ColorLine": _color_line(node.line),
                "x0": x0, "y0": y0, "x1": x1, "y1": y1, "x2": x2, "y2": y2}
    if isinstance(node, Radial):
        return {"Format": 6, "ColorLine": _color_line(node.line),
                "x0": node.c0[0], "y0": node.c0[1], "r0": node.r0,
                "x1": node.c1[0], "y1": node.c1[1], "r1": node.r1}
    if isinstance(node, Sweep):
        return {"Format": 8, "ColorLine": _color_line(node.line),
                "centerX": node.center[0], "centerY": node.center[1],
                "startAngle": node.start, "endAngle": node.end}
    if isinstance(node, Clip):
        return {"Format": 10, "Paint": _paint(node.paint), "Glyph": node.outline}
    if isinstance(node, Transform):
        xx, yx, xy, yy, dx, dy = node.matrix
        return {"Format": 12, "Paint": _paint(node.paint),
                "Transform": {"xx": xx, "yx": yx, "xy": xy, "yy": yy, "dx": dx, "dy": dy}}
    if isinstance(node, Composite):
        return {"Format": 32, "SourcePaint": _paint(node.source),
                "CompositeMode": node.mode, "BackdropPaint": _paint(node.backdrop)}
    if isinstance(node, Layers):
        return {"Format": 1, "Layers": [_paint(p) for p in node.paints]}
    raise TypeError(node)


def _bitmap_tables(font, glyphs):
    """CBLC and CBDT tables of one strike holding the images of `glyphs` (format 17: small
    metrics and PNG data, located through an index subtable of format 1)."""
    ppem = {glyph.bitmap.ppem for glyph in glyphs}
    assert len(ppem) == 1
    ppem = ppem.pop()
    strike = Strike()
    size = strike.bitmapSizeTable
    for direction in ("hori", "vert"):
        metrics = SbitLineMetrics()
        for name, value in [("ascender", ASCENT * ppem // UPEM),
                            ("descender", DESCENT * ppem // UPEM), ("widthMax", ppem),
                            ("caretSlopeNumerator", 0), ("caretSlopeDenominator", 0),
                            ("caretOffset", 0), ("minOriginSB", 0), ("minAdvanceSB", 0),
                            ("maxBeforeBL", 0), ("minAfterBL", 0), ("pad1", 0), ("pad2", 0)]:
            setattr(metrics, name, value)
        setattr(size, direction, metrics)
    size.colorRef = 0
    size.ppemX = size.ppemY = ppem
    size.bitDepth = 32
    size.flags = 1  # horizontal metrics
    size.startGlyphIndex = size.endGlyphIndex = 0  # set when compiled

    order = sorted(glyphs, key=lambda glyph: font.getGlyphID(glyph.name))
    index = eblc_index_sub_table_1(None, None)
    index.indexFormat, index.imageFormat = 1, 17
    index.names = [glyph.name for glyph in order]
    index.locations = []
    index.firstGlyphIndex = index.lastGlyphIndex = index.imageDataOffset = 0  # set when compiled
    strike.indexSubTables = [index]

    images = {}
    for glyph in order:
        image = cbdt_bitmap_format_17(None, None)
        height, width = glyph.bitmap.pixels().shape[:2]
        metrics = SmallGlyphMetrics()
        metrics.height, metrics.width = height, width
        metrics.BearingX, metrics.BearingY = glyph.bitmap.bearing
        metrics.Advance = glyph.advance * ppem // UPEM
        image.metrics = metrics
        image.imageData = glyph.bitmap.png()
        images[glyph.name] = image

    cblc = newTable("CBLC")
    cblc.version = 3.0
    cblc.strikes = [strike]
    cbdt = newTable("CBDT")
    cbdt.version = 3.0
    cbdt.strikeData = [images]
    return cblc, cbdt


def build_font(glyphs=GLYPHS):
    """The bytes of the test font: `glyphs` mapped to their characters, the helper outlines
    unmapped after them."""
    order = [".notdef"] + [glyph.name for glyph in glyphs] + list(OUTLINES)
    fb = FontBuilder(UPEM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({ord(glyph.char): glyph.name for glyph in glyphs})
    outlines = {".notdef": _outline_glyph((rect(100, 0, 500, 700),))}
    for glyph in glyphs:
        outlines[glyph.name] = _outline_glyph(OUTLINES[glyph.outline] if glyph.outline else ())
    for name, contours in OUTLINES.items():
        outlines[name] = _outline_glyph(contours)
    fb.setupGlyf(outlines)
    advances = {name: 1000 for name in order}
    advances.update({glyph.name: glyph.advance for glyph in glyphs})
    glyf = fb.font["glyf"]
    fb.setupHorizontalMetrics({name: (advances[name], getattr(glyf[name], "xMin", 0))
                               for name in order})
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular",
                       "psName": "KestrineColourTest-Regular"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, usWinAscent=ASCENT,
                usWinDescent=-DESCENT)
    fb.setupPost()

    v0 = {glyph.name: list(glyph.layers) for glyph in glyphs if glyph.layers}
    v1 = {glyph.name: _paint(glyph.paint) for glyph in glyphs if glyph.paint is not None}
    if v0 or v1:
        fb.font["COLR"] = buildCOLR(
            {**v0, **v1},
            clipBoxes={glyph.name: glyph.clip_box for glyph in glyphs if glyph.clip_box})
        fb.font["CPAL"] = buildCPAL([[tuple(c / 255 for c in color) for color in PALETTE]])
    bitmaps = [glyph for glyph in glyphs if glyph.bitmap is not None]
    if bitmaps:
        fb.font["CBLC"], fb.font["CBDT"] = _bitmap_tables(fb.font, bitmaps)
    out = io.BytesIO()
    fb.save(out)
    return out.getvalue()
