"""Small colour fonts, each hostile in one way, for the fuzzer (tests/fuzz_calls.py) and
tests/test_hostile_color_fonts.py. Built with fontTools alone.

Every font maps the same characters: the Private Use Area code points CODE_POINTS, one to each
of its colour glyphs in order, and the EMOJI code points to its colour glyphs in turn, so that a
label of these characters reaches the colour glyphs of whichever of these families is the
preferred one. Every mapped glyph also has an outline (a square), the monochrome fallback.

Where fontTools cannot express the damage, or refuses (its compiler recurses once per level of a
paint graph and gives up long before thousands of levels), the tables are built by fontTools and
then edited as bytes: paints grafted onto the base glyph list, offsets, counts and glyph ids
overwritten, tables cut short.

FONTS maps each family name to a function that returns the bytes of its font file.
"""
import functools
import io
import struct
import zlib

from fontTools.colorLib.builder import buildCOLR, buildCPAL
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables import otTables as ot
from fontTools.ttLib.tables.BitmapGlyphMetrics import SmallGlyphMetrics
from fontTools.ttLib.tables.C_B_D_T_ import cbdt_bitmap_format_17
from fontTools.ttLib.tables.DefaultTable import DefaultTable
from fontTools.ttLib.tables.E_B_L_C_ import SbitLineMetrics, Strike, eblc_index_sub_table_1
from fontTools.ttLib.tables.sbixGlyph import Glyph as SbixGlyph
from fontTools.ttLib.tables.sbixStrike import Strike as SbixStrike

UPEM = 1000
ASCENT, DESCENT = 800, -200
FIRST_CODE_POINT = 0xE800
CODE_POINTS = [chr(FIRST_CODE_POINT + k) for k in range(24)]
# Mapped one by one, so that a font draws each as a colour glyph of its own: a face, a heart, a
# thumb and its skin-tone modifier, and the two regional indicators of a flag.
EMOJI = ["\U0001F642", "\u2764", "\U0001F44D", "\U0001F3FD", "\U0001F1EB", "\U0001F1F7"]
# Texts as a caller writes them: the emoji in their usual sequences.
EMOJI_TEXTS = ["\U0001F642", "\u2764", "\u2764\ufe0f", "\U0001F44D\U0001F3FD", "\U0001F1EB\U0001F1F7"]
PALETTE = [(0.9, 0.1, 0.1, 1.0), (0.1, 0.6, 0.2, 1.0), (0.1, 0.2, 0.9, 0.5)]
FOREGROUND = 0xFFFF


def rect(x0, y0, x1, y1):
    return ((x0, y0), (x0, y1), (x1, y1), (x1, y0))


# Unmapped outlines the paints clip to.
OUTLINES = {
    "square": (rect(100, 0, 900, 800),),
    "triangle": (((100, 0), (500, 800), (900, 0)),),
    "far": (rect(-16000, -16000, 16000, 16000),),  # as wide as the metrics tables allow
    "empty": (),
}


def _outline(contours):
    pen = TTGlyphPen(None)
    for contour in contours:
        pen.moveTo(contour[0])
        for point in contour[1:]:
            pen.lineTo(point)
        pen.closePath()
    return pen.glyph()


def _builder(family, mapped, helpers=()):
    """A FontBuilder with .notdef, the `mapped` glyphs, OUTLINES and the unmapped `helpers`, in
    that order; every glyph but those of OUTLINES is the square."""
    order = [".notdef", *mapped, *OUTLINES, *helpers]
    fb = FontBuilder(UPEM, isTTF=True)
    fb.setupGlyphOrder(order)
    cmap = {FIRST_CODE_POINT + k: name for k, name in enumerate(mapped)}
    cmap.update({ord(emoji): mapped[k % len(mapped)] for k, emoji in enumerate(EMOJI)})
    fb.setupCharacterMap(cmap)
    fb.setupGlyf({name: _outline(OUTLINES.get(name, OUTLINES["square"])) for name in order})
    glyf = fb.font["glyf"]
    fb.setupHorizontalMetrics({name: (UPEM, getattr(glyf[name], "xMin", 0)) for name in order})
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    fb.setupNameTable({"familyName": family, "styleName": "Regular",
                       "psName": family.replace(" ", "") + "-Regular"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, usWinAscent=ASCENT,
                usWinDescent=-DESCENT)
    fb.setupPost()
    return fb


def _saved(fb):
    out = io.BytesIO()
    fb.save(out)
    return out.getvalue()


def _edited(data, tag, change):
    """The font file `data` with the bytes of its table `tag` replaced by change(bytes)."""
    font = TTFont(io.BytesIO(data))
    table = DefaultTable(tag)
    table.data = change(font.getTableData(tag))
    font[tag] = table
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


# ---- COLRv1 paints as dicts of the fontTools builder -------------------------------------

def solid(index=0, alpha=1.0):
    return {"Format": 2, "PaletteIndex": index, "Alpha": alpha}


def line(stops, extend="pad"):
    return {"Extend": extend, "ColorStop": [{"StopOffset": offset, "PaletteIndex": index, "Alpha": 1.0}
                                            for offset, index in stops]}


RGB = [(0, 0), (0.5, 1), (1, 2)]


def linear(p0, p1, p2, stops=RGB, extend="pad"):
    return {"Format": 4, "ColorLine": line(stops, extend), "x0": p0[0], "y0": p0[1],
            "x1": p1[0], "y1": p1[1], "x2": p2[0], "y2": p2[1]}


def radial(c0, r0, c1, r1, stops=RGB, extend="pad"):
    return {"Format": 6, "ColorLine": line(stops, extend), "x0": c0[0], "y0": c0[1], "r0": r0,
            "x1": c1[0], "y1": c1[1], "r1": r1}


def sweep(center, start, end, stops=RGB, extend="pad"):
    return {"Format": 8, "ColorLine": line(stops, extend), "centerX": center[0],
            "centerY": center[1], "startAngle": start, "endAngle": end}


def clip(outline, paint):
    return {"Format": 10, "Glyph": outline, "Paint": paint}


def colr_glyph(name):
    return {"Format": 11, "Glyph": name}


def transform(matrix, paint):
    xx, yx, xy, yy, dx, dy = matrix
    return {"Format": 12, "Paint": paint,
            "Transform": {"xx": xx, "yx": yx, "xy": xy, "yy": yy, "dx": dx, "dy": dy}}


def composite(mode, source, backdrop):
    return {"Format": 32, "CompositeMode": mode, "SourcePaint": source, "BackdropPaint": backdrop}


def layers(*paints):
    return {"Format": 1, "Layers": list(paints)}


SQUARE_GRADIENT = clip("square", linear((100, 0), (900, 800), (100, 800)))


def _colr_font(family, paints, *, helpers=(), clip_boxes=None, palette=PALETTE, edit=None,
               grafts=None):
    """A font of COLR glyphs. `paints` maps every glyph with a paint to its paint (a dict, or a
    list of (outline, palette index) layers for COLRv0); the keys that are not `helpers` are
    mapped, in order. `edit` changes the built table object before it is compiled; `grafts`
    takes the glyph id of a name and returns {glyph name: raw paint bytes}, paints that replace
    those glyphs' paints after compiling."""
    mapped = [name for name in paints if name not in helpers]
    assert len(mapped) <= len(CODE_POINTS)
    fb = _builder(family, mapped, helpers)
    colr = buildCOLR(paints, clipBoxes=clip_boxes, allowLayerReuse=False)
    if edit is not None:
        edit(colr.table)
    fb.font["COLR"] = colr
    fb.font["CPAL"] = buildCPAL([palette])
    data = _saved(fb)
    if grafts is not None:
        raw = {fb.font.getGlyphID(name): paint for name, paint in grafts(fb.font.getGlyphID).items()}
        data = _edited(data, "COLR", lambda colr: _grafted(colr, raw))
    return data


# ---- raw COLRv1 paints ---------------------------------------------------------------------
# Each is a paint whose child (if any) follows it directly; offsets are relative to the paint
# itself, so a chain of them is a string of fixed-size pieces.

def _u24(value):
    return value.to_bytes(3, "big")


def _f2dot14(value):
    return struct.pack(">h", max(-0x8000, min(0x7FFF, round(value * 16384))))


def _fixed(value):
    return struct.pack(">i", max(-0x80000000, min(0x7FFFFFFF, round(value * 65536))))


def raw_solid(index=0, alpha=1.0):
    return bytes([2]) + struct.pack(">H", index) + _f2dot14(alpha)


def raw_leaf(glyph_id, index=0, alpha=1.0):
    """PaintGlyph of `glyph_id` filled with PaintSolid."""
    return bytes([10]) + _u24(6) + struct.pack(">H", glyph_id) + raw_solid(index, alpha)


def raw_gradient_leaf(glyph_id, extend):
    """PaintGlyph of `glyph_id` filled with a PaintLinearGradient whose colour line has the
    extend byte `extend` (0 to 2 are pad, repeat and reflect)."""
    stops = [(0, 0), (1, 1)]
    color_line = bytes([extend]) + struct.pack(">H", len(stops)) + b"".join(
        _f2dot14(offset) + struct.pack(">H", index) + _f2dot14(1) for offset, index in stops)
    gradient = bytes([4]) + _u24(16) + struct.pack(">6h", 100, 0, 900, 0, 100, 800)
    return bytes([10]) + _u24(6) + struct.pack(">H", glyph_id) + gradient + color_line


def raw_nest(levels, leaf):
    """`levels` (outermost first) wrapped around `leaf`. A level is ("transform", matrix),
    ("skew", x, y) in half turns, ("translate", dx, dy), ("clip", glyph id), ("composite",
    mode), whose backdrop is the leaf, or ("shared", mode), whose source and backdrop are one
    and the same child."""
    sizes = {"transform": 31, "skew": 8, "translate": 8, "clip": 6, "composite": 8, "shared": 8}
    leaf_at = sum(sizes[level[0]] for level in levels)
    out = bytearray()
    for kind, *args in levels:
        child = sizes[kind]
        if kind == "transform":
            out += bytes([12]) + _u24(child) + _u24(7) + b"".join(_fixed(v) for v in args[0])
        elif kind == "skew":
            out += bytes([28]) + _u24(child) + _f2dot14(args[0]) + _f2dot14(args[1])
        elif kind == "translate":
            out += bytes([14]) + _u24(child) + struct.pack(">hh", *args)
        elif kind == "clip":
            out += bytes([10]) + _u24(child) + struct.pack(">H", args[0])
        elif kind == "composite":
            out += bytes([32]) + _u24(child) + bytes([args[0]]) + _u24(leaf_at - len(out))
        else:  # shared
            out += bytes([32]) + _u24(child) + bytes([args[0]]) + _u24(child)
    return bytes(out + leaf)


def _grafted(colr, paints):
    """The COLRv1 table `colr` with the paint of each glyph id of `paints` replaced by those
    raw bytes, appended to the table."""
    colr = bytearray(colr)
    (base_list,) = struct.unpack_from(">I", colr, 14)
    (count,) = struct.unpack_from(">I", colr, base_list)
    for record in range(base_list + 4, base_list + 4 + 6 * count, 6):
        (glyph_id,) = struct.unpack_from(">H", colr, record)
        if glyph_id in paints:
            struct.pack_into(">I", colr, record + 2, len(colr) - base_list)
            colr += paints[glyph_id]
    return bytes(colr)


# ---- PNG files -------------------------------------------------------------------------------

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_file(width, height, idat, color_type=6, depth=8, extra=()):
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0)
    return (SIGNATURE + png_chunk(b"IHDR", header) + b"".join(png_chunk(k, d) for k, d in extra)
            + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))


def moderate_png(size=256):
    """A valid RGBA PNG, `size` pixels square: colour ramps across and down, and a
    transparent corner."""
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows += bytes([x * 255 // size, y * 255 // size, 160, 0 if x + y < size // 4 else 255])
    return png_file(size, size, zlib.compress(bytes(rows), 9))


def claiming_png(width, height):
    """A well-formed PNG whose header claims `width` x `height` pixels while its compressed
    stream holds a few bytes."""
    return png_file(width, height, zlib.compress(bytes(64)))


def budget_png(side=4000):
    """A valid PNG of `side` x `side` RGBA pixels whose stream is as dense as deflate gets: a
    small file that decodes to side * side * 4 bytes."""
    packer = zlib.compressobj(9)
    row = bytes(1 + 4 * side)
    stream = b"".join(packer.compress(row) for _ in range(side)) + packer.flush()
    return png_file(side, side, stream)


def truncated_png(keep):
    """The moderate PNG cut `keep` bytes into its IDAT data: at the file's end, or with the chunk
    closed and a valid CRC over the short stream."""
    good = moderate_png(64)
    at = good.index(b"IDAT") + 4
    (length,) = struct.unpack_from(">I", good, at - 8)
    if keep == "end":
        return good[:at + length // 2]
    stream = good[at:at + length // 2]
    return good[:at - 8] + png_chunk(b"IDAT", stream) + png_chunk(b"IEND", b"")


def palette_png():
    """An indexed PNG whose pixels name entries beyond its two-entry palette."""
    rows = b"".join(b"\x00" + bytes(range(200, 216)) for _ in range(16))
    return png_file(16, 16, zlib.compress(rows), color_type=3,
                    extra=[(b"PLTE", bytes([255, 0, 0, 0, 0, 255]))])


# ---- CBLC and CBDT ---------------------------------------------------------------------------

def _bitmap_tables(font, images, ppem):
    """CBLC and CBDT of one strike of `ppem` pixels per em holding `images`: glyph name ->
    (data, (width, height, bearing x, bearing y, advance) in pixels), format 17 data located
    through an index subtable of format 1."""
    strike = Strike()
    size = strike.bitmapSizeTable
    for direction in ("hori", "vert"):
        metrics = SbitLineMetrics()
        for name, value in [("ascender", ASCENT * ppem // UPEM), ("descender", DESCENT * ppem // UPEM),
                            ("widthMax", min(ppem, 255)), ("caretSlopeNumerator", 0),
                            ("caretSlopeDenominator", 0), ("caretOffset", 0), ("minOriginSB", 0),
                            ("minAdvanceSB", 0), ("maxBeforeBL", 0), ("minAfterBL", 0), ("pad1", 0),
                            ("pad2", 0)]:
            setattr(metrics, name, max(-128, min(127, value)))
        setattr(size, direction, metrics)
    size.colorRef = 0
    size.ppemX = size.ppemY = ppem
    size.bitDepth = 32
    size.flags = 1
    size.startGlyphIndex = size.endGlyphIndex = 0  # set when compiled
    order = sorted(images, key=font.getGlyphID)
    index = eblc_index_sub_table_1(None, None)
    index.indexFormat, index.imageFormat = 1, 17
    index.names = order
    index.locations = []
    index.firstGlyphIndex = index.lastGlyphIndex = index.imageDataOffset = 0  # set when compiled
    strike.indexSubTables = [index]
    glyphs = {}
    for name in order:
        data, (width, height, bearing_x, bearing_y, advance) = images[name]
        image = cbdt_bitmap_format_17(None, None)
        metrics = SmallGlyphMetrics()
        metrics.width, metrics.height = width, height
        metrics.BearingX, metrics.BearingY, metrics.Advance = bearing_x, bearing_y, advance
        image.metrics = metrics
        image.imageData = data
        glyphs[name] = image
    cblc, cbdt = newTable("CBLC"), newTable("CBDT")
    cblc.version = cbdt.version = 3.0
    cblc.strikes = [strike]
    cbdt.strikeData = [glyphs]
    return cblc, cbdt


def _bitmap_font(family, images, ppem=100):
    fb = _builder(family, list(images))
    fb.font["CBLC"], fb.font["CBDT"] = _bitmap_tables(fb.font, images, ppem)
    return _saved(fb)


NORMAL = (100, 100, 0, 80, 100)  # metrics of a glyph an em square at 100 ppem


# ---- the fonts -------------------------------------------------------------------------------

def cycle_font(family):
    """COLRv1 paint graphs that refer back to themselves: through PaintColrGlyph, directly and
    through a second glyph, under transforms and composites, and through the layer list."""
    def loop_layers(table):
        # The last layer of "layer_loop" becomes a PaintColrLayers of the range that holds it.
        record = next(r for r in table.BaseGlyphList.BaseGlyphPaintRecord if r.BaseGlyph == "layer_loop")
        first = record.Paint.FirstLayerIndex
        loop = ot.Paint()
        loop.Format, loop.FirstLayerIndex, loop.NumLayers = 1, first, record.Paint.NumLayers
        table.LayerList.Paint[first + record.Paint.NumLayers - 1] = loop

    half = (0.5, 0, 0, 0.5, 250, 200)
    return _colr_font(family, {
        "self": colr_glyph("self"),
        "ping": layers(clip("square", solid(0)), colr_glyph("pong")),
        "pong": transform(half, colr_glyph("ping")),
        "fractal": layers(clip("triangle", solid(1)), transform(half, colr_glyph("fractal")),
                          transform((0.5, 0, 0, 0.5, 0, 400), colr_glyph("fractal"))),
        "composite": composite("xor", colr_glyph("composite"), SQUARE_GRADIENT),
        "layer_loop": layers(clip("square", solid(0)), clip("triangle", solid(1)),
                             clip("square", solid(2))),
        "beyond": solid(0),       # grafted: PaintColrGlyph of glyph 65535
        "outline_beyond": solid(0),  # grafted: PaintGlyph of glyph 65535
    }, edit=loop_layers, grafts=lambda gid: {"beyond": bytes([11, 0xFF, 0xFF]),
                                             "outline_beyond": raw_leaf(0xFFFF)})


def deep_font(family):
    """Paint graphs nested far deeper than any renderer follows, about the depth HarfBuzz and
    the reader stop at (64) and thousands of levels: transforms, clips to outlines and
    composites, grafted as bytes."""
    turn = ("transform", (0.99, 0.05, -0.05, 0.99, 3, 2))
    chains = {f"transforms{n}": [turn] * n for n in (30, 62, 63, 64, 65, 5000)}
    chains.update({f"clips{n}": [("clip", 0)] * n for n in (62, 63, 64, 3000)})
    chains.update({f"composites{n}": [("composite", n % 28)] * n for n in (40, 3000)})
    chains["mixed5000"] = [turn, ("clip", 0), ("composite", 23)] * 1700

    def grafts(gid):
        square = gid("square")
        return {name: raw_nest([(kind, square) if kind == "clip" else (kind, *args)
                                for kind, *args in levels], raw_leaf(square))
                for name, levels in chains.items()}
    return _colr_font(family, {name: solid(0) for name in chains}, grafts=grafts)


def shared_font(family):
    """Composites whose source and backdrop are one child, 40 levels down: a graph of 41 paints
    that a walk without memory visits 2^40 times."""
    return _colr_font(family, {"diamond": solid(0), "plain": SQUARE_GRADIENT}, grafts=lambda gid: {
        "diamond": raw_nest([("shared", 3)] * 40, raw_leaf(gid("square")))})


def wide_font(family):
    """Graphs of very many layers: COLRv1 layer lists of 5,000 fills and of 3,000 gradients,
    COLRv0 glyphs with just fewer and just more layers than the reader keeps (a layer is
    three steps), and a diamond of 24 levels of glyphs each painting the one below twice."""
    fills = [clip(("square", "triangle")[k % 2], solid(k % 3)) for k in range(5000)]
    gradients = [clip("square", [linear((100 + k % 50, 0), (900, 800), (100, 800), extend="repeat"),
                                 radial((500, 400), k % 7, (520, 380), 400, extend="reflect"),
                                 sweep((500, 400), k % 90, 270)][k % 3]) for k in range(3000)]
    diamond = {f"d{k}": composite("plus", colr_glyph(f"d{k - 1}"), colr_glyph(f"d{k - 1}"))
               for k in range(1, 25)}
    diamond["d0"] = SQUARE_GRADIENT
    return _colr_font(family, {
        "fills": layers(*fills),
        "gradients": layers(*gradients),
        # HarfBuzz paints a COLRv0 layer in three steps, inside a transform of two.
        "v0_under": [("square", k % 3) for k in range(32_000)],
        "v0_over": [("triangle", k % 3) for k in range(33_333)],
        "diamond": colr_glyph("d24"),
        **diamond,
    }, helpers=tuple(diamond))


def gradient_font(family):
    """Gradients at the ends of their ranges: coordinates at +-32767 under the largest
    transform, thousands of stops, stops far outside [0, 1] or all at one offset, zero-length
    and degenerate lines, coincident and zero circles, sweeps of no angle and of two turns,
    variable gradients with no variation data, an unknown composite mode and an unknown extend
    mode."""
    far = 32767
    many = [((k * 37 % 64) / 16 - 2, k % 3) for k in range(5000)]
    return _colr_font(family, {
        "far_linear": transform((32767.99, 0, 0, 32767.99, 0, 0), clip("far", linear(
            (-far, -far), (far, far), (-far, far), extend="repeat"))),
        "many_stops": clip("square", linear((100, 0), (900, 0), (100, 800), many, "reflect")),
        "outside": clip("square", radial((500, 400), 10, (500, 400), 400,
                                         [(-2, 0), (1.99993896484375, 2)], "repeat")),
        "one_offset": clip("square", linear((100, 0), (900, 0), (100, 800),
                                            [(1.5, 0), (1.5, 1), (1.5, 2)], "repeat")),
        "equal_stops": clip("far", sweep((0, 0), 0, 90, [(0.5, k % 3) for k in range(3000)])),
        "zero_linear": clip("square", linear((500, 400), (500, 400), (500, 400))),
        "collinear": clip("square", linear((100, 0), (900, 800), (900, 800), extend="reflect")),
        "coincident": clip("square", radial((500, 400), 300, (500, 400), 300)),
        "zero_radii": clip("square", radial((300, 400), 0, (700, 400), 0, extend="repeat")),
        "huge_radii": clip("far", radial((-far - 1, far), 0, (far, -far - 1), 65535, extend="reflect")),
        "touching": clip("square", radial((400, 400), 100, (600, 400), 300)),
        "sweep_equal": clip("square", sweep((500, 400), 45, 45, extend="repeat")),
        "sweep_turns": clip("square", sweep((500, 400), -180, 539.97, extend="reflect")),
        "sweep_reversed": clip("far", sweep((far, -far - 1), 300, 10, extend="repeat")),
        "variable": clip("square", {**linear((100, 0), (900, 800), (100, 800)), "Format": 5,
                                    "VarIndexBase": 0}),
        "bad_mode": solid(0),  # grafted: a composite of mode 255
        "bad_extend": solid(0),  # grafted: a colour line of extend 255
    }, grafts=lambda gid: {"bad_mode": raw_nest([("composite", 255)], raw_leaf(gid("square"))),
                           "bad_extend": raw_gradient_leaf(gid("square"), 255)})


def transform_font(family):
    """Transforms that are singular, at the largest 16.16 values, nested until products of them
    overflow to infinity and then meet zeros (not a number), skews of a quarter turn, and clip
    boxes far out, inverted and empty."""
    biggest = 32767.99998
    chains = {
        "scales": [("transform", (biggest, 0, 0, biggest, 0, 0))] * 63,
        "skews": [("skew", 0.5, 0)] * 63,
        "overflow": [("transform", (biggest, 0, 0, biggest, 0, 0)), ("skew", 0.5, 0.5)] * 31,
        "translations": [("translate", 32767, -32768)] * 63,
        "shrink": [("transform", (1 / 65536, 0, 0, 1 / 65536, biggest, -biggest))] * 63,
        "cancel": [("transform", (biggest, biggest, -biggest, -biggest, 1, 1))] * 63,
    }
    return _colr_font(family, {
        **{name: solid(0) for name in chains},
        "zero": transform((0, 0, 0, 0, 0, 0), SQUARE_GRADIENT),
        "largest": transform((biggest, -32768, -32768, biggest, biggest, -32768),
                             clip("far", radial((0, 0), 0, (100, 0), 65535, extend="repeat"))),
        "skew90": {"Format": 28, "xSkewAngle": 90, "ySkewAngle": -90, "Paint": SQUARE_GRADIENT},
        "rotate_far": {"Format": 26, "angle": 179.99, "centerX": 32767, "centerY": -32768,
                       "Paint": SQUARE_GRADIENT},
        "far_box": SQUARE_GRADIENT,
        "inverted_box": SQUARE_GRADIENT,
        "empty_box": SQUARE_GRADIENT,
    }, clip_boxes={"far_box": (-32768, -32768, 32767, 32767), "inverted_box": (900, 800, 100, 0),
                   "empty_box": (500, 400, 500, 400)},
       grafts=lambda gid: {name: raw_nest(levels, raw_leaf(gid("square")))
                           for name, levels in chains.items()})


def palette_font(family):
    """Palette indices beyond the palette, in COLRv0 layers and COLRv1 fills and stops, and
    alphas at the ends of their range (-2 and just under 2), on a one-entry palette."""
    alphas = {f"alpha{k}": alpha for k, alpha in enumerate((-2, -0.5, 1.99993896484375))}
    return _colr_font(family, {
        "v0_beyond": [("square", 1), ("triangle", 200), ("square", 0xFFFE), ("triangle", FOREGROUND)],
        "solid_beyond": clip("square", solid(60_000)),
        "stops_beyond": clip("square", linear((100, 0), (900, 0), (100, 800),
                                              [(0, 1000), (0.5, FOREGROUND), (1, 0xFFFE)])),
        "foreground": clip("square", solid(FOREGROUND, 0.5)),
        **{name: solid(0) for name in alphas},
    }, palette=PALETTE[:1], grafts=lambda gid: {
        name: raw_leaf(gid("square"), 0, alpha) for name, alpha in alphas.items()})


def intact_font(family):
    """COLRv0, COLRv1 and CBDT glyphs in one healthy font: the base that the damaged tables
    below are cut from."""
    fb = _builder(family, ["v0", "v1", "bitmap"])
    fb.font["COLR"] = buildCOLR({
        "v0": [("square", 0), ("triangle", 1)],
        "v1": layers(SQUARE_GRADIENT, clip("triangle", radial((500, 300), 0, (500, 300), 400, RGB, "reflect"))),
    })
    fb.font["CPAL"] = buildCPAL([PALETTE, PALETTE[::-1]])
    fb.font["CBLC"], fb.font["CBDT"] = _bitmap_tables(fb.font, {"bitmap": (moderate_png(64), NORMAL)}, 100)
    return _saved(fb)


def _cut(at):
    """Cuts a table at `at` bytes, or at that share of its length when `at` is a fraction, or
    that many bytes before its end when negative."""
    return lambda data: data[:int(len(data) * at) if isinstance(at, float) else at]


def _patch(fmt, offset, *values):
    """Overwrites the field(s) `fmt` at byte `offset` (from the end when negative)."""
    def change(data):
        data = bytearray(data)
        struct.pack_into(fmt, data, offset % len(data), *values)
        return bytes(data)
    return change


def _patch_paint_offset(value):
    """COLRv1: the first base glyph's paint offset (in the base glyph list) set to `value`."""
    def change(data):
        data = bytearray(data)
        (base_list,) = struct.unpack_from(">I", data, 14)
        struct.pack_into(">I", data, base_list + 6, value)
        return bytes(data)
    return change


def _patch_index_subtable(field, value):
    """CBLC: a field of the strike's first index subtable header: "first" and "last" glyph,
    "format", "offset" of its image data in CBDT, or "first_image" (its first image offset)."""
    def change(data):
        data = bytearray(data)
        (array,) = struct.unpack_from(">I", data, 8)  # the strike's indexSubTableArrayOffset
        (subtable,) = struct.unpack_from(">I", data, array + 4)
        at = {"first": (array, ">H"), "last": (array + 2, ">H"), "format": (array + subtable, ">H"),
              "offset": (array + subtable + 4, ">I"), "first_image": (array + subtable + 8, ">I")}
        where, fmt = at[field]
        struct.pack_into(fmt, data, where, value)
        return bytes(data)
    return change


# (table, change, what) of each damaged copy of the intact font.
DAMAGE = {
    "COLR cut 6": ("COLR", _cut(6), "inside the header"),
    "COLR cut 20": ("COLR", _cut(20), "inside the COLRv1 header"),
    "COLR cut half": ("COLR", _cut(0.5), "halfway"),
    "COLR cut last": ("COLR", _cut(-1), "one byte short"),
    "COLR offsets": ("COLR", _patch(">II", 4, 0xFFFFFFF0, 0x7FFFFFFF), "v0 records and layers beyond the table"),
    "COLR counts": ("COLR", _patch(">H", 2, 0xFFFF), "more v0 base glyphs than the table holds"),
    "COLR paint offset": ("COLR", _patch_paint_offset(0xFFFFFF00), "a paint beyond the table"),
    "COLR layer list": ("COLR", _patch(">I", 18, 0xFFFFFFF0), "the layer list beyond the table"),
    "CPAL cut 4": ("CPAL", _cut(4), "inside the header"),
    "CPAL cut half": ("CPAL", _cut(0.5), "halfway"),
    "CPAL cut last": ("CPAL", _cut(-1), "one byte short"),
    "CPAL entries": ("CPAL", _patch(">H", 2, 0xFFFF), "more entries a palette than there are colours"),
    "CPAL records": ("CPAL", _patch(">I", 8, 0xFFFFFFF0), "colour records beyond the table"),
    "CPAL indices": ("CPAL", _patch(">H", 12, 0xFFF0), "a palette starting beyond the records"),
    "CBLC cut 12": ("CBLC", _cut(12), "inside the strike"),
    "CBLC cut half": ("CBLC", _cut(0.5), "halfway"),
    "CBLC cut last": ("CBLC", _cut(-1), "one byte short"),
    "CBLC strikes": ("CBLC", _patch(">I", 4, 0xFFFFFFFF), "more strikes than the table holds"),
    "CBLC range": ("CBLC", _patch_index_subtable("last", 0xFFFF), "an index range to glyph 65535"),
    "CBLC inverted": ("CBLC", _patch_index_subtable("first", 0xFFFF), "an index range that ends before it starts"),
    "CBLC format": ("CBLC", _patch_index_subtable("format", 0xFFFF), "an index subtable of unknown format"),
    "CBLC data offset": ("CBLC", _patch_index_subtable("offset", 0xFFFFFFF0), "image data beyond CBDT"),
    "CBLC image offset": ("CBLC", _patch_index_subtable("first_image", 0x7FFFFFFF), "an image beyond CBDT"),
    "CBDT cut 8": ("CBDT", _cut(8), "inside the first image's metrics"),
    "CBDT cut half": ("CBDT", _cut(0.5), "halfway through the PNG"),
    "CBDT cut last": ("CBDT", _cut(-1), "one byte short"),
    "CBDT length": ("CBDT", _patch(">I", 9, 0xFFFFFFFF), "an image longer than the table"),
}


def damaged_font(family, table, change):
    return _edited(intact_font(family), table, change)


def bitmap_font(family):
    """CBDT glyphs whose data is not a PNG, is cut in the middle of its image data, claims an
    enormous image over a stream of a few bytes, holds palette indices beyond its palette, or is
    a valid image (of moderate size; of a size at the decoder's limit but a small file), some
    under metrics that disagree with the image."""
    good = moderate_png()
    return _bitmap_font(family, {
        "not_png": (b"GIF89a" + bytes(200), NORMAL),
        "jpeg": (b"\xff\xd8\xff\xe0" + bytes(100), NORMAL),
        "signature_only": (SIGNATURE, NORMAL),
        "cut_end": (truncated_png("end"), NORMAL),
        "cut_closed": (truncated_png("closed"), NORMAL),
        "huge": (claiming_png(60_000, 60_000), NORMAL),
        "long": (claiming_png(2**31 - 1, 1), NORMAL),
        "tall": (claiming_png(1, 2**31 - 1), NORMAL),
        "palette_beyond": (palette_png(), NORMAL),
        "moderate": (good, NORMAL),
        "tiny_metrics": (good, (1, 1, 0, 1, 1)),
        "huge_metrics": (good, (255, 255, -128, 127, 255)),
        "zero_metrics": (good, (0, 0, 0, 0, 0)),
        "budget": (budget_png(), NORMAL),
    })


def strike_font(family):
    """A strike of one pixel per em, so that every image pixel is an em wide."""
    return _bitmap_font(family, {"moderate": (moderate_png(), (255, 255, -100, 120, 255)),
                                 "huge": (claiming_png(60_000, 60_000), NORMAL)}, ppem=1)


def sbix_font(family):
    """sbix glyphs: images that name themselves or each other ('dupe'), a header claiming the
    largest image HarfBuzz measures, data that is not a PNG, and a valid image."""
    fb = _builder(family, ["self", "ping", "pong", "huge", "not_png", "moderate"])
    strike = SbixStrike(ppem=1, resolution=72)
    for name, kind, data in [("huge", "png ", claiming_png(65535, 65535)),
                             ("not_png", "png ", b"GIF89a" + bytes(100)),
                             ("moderate", "png ", moderate_png(128))]:
        strike.glyphs[name] = SbixGlyph(glyphName=name, graphicType=kind, imageData=data,
                                        originOffsetX=-32768, originOffsetY=32767)
    for name, target in [("self", "self"), ("ping", "pong"), ("pong", "ping")]:
        strike.glyphs[name] = SbixGlyph(glyphName=name, graphicType="dupe", referenceGlyphName=target)
    table = newTable("sbix")
    table.version, table.flags = 1, 1
    table.strikes = {1: strike}
    fb.font["sbix"] = table
    return _saved(fb)


FONTS = {
    "Hostile Colour cycle": cycle_font,
    "Hostile Colour deep": deep_font,
    "Hostile Colour shared": shared_font,
    "Hostile Colour wide": wide_font,
    "Hostile Colour gradients": gradient_font,
    "Hostile Colour transforms": transform_font,
    "Hostile Colour palette": palette_font,
    "Hostile Colour intact": intact_font,
    **{f"Hostile Colour {name}": functools.partial(damaged_font, table=table, change=change)
       for name, (table, change, _) in DAMAGE.items()},
    "Hostile Colour bitmaps": bitmap_font,
    "Hostile Colour strike": strike_font,
    "Hostile Colour sbix": sbix_font,
}
DAMAGED_FAMILIES = [f"Hostile Colour {name}" for name in DAMAGE]


@functools.cache
def font_files():
    """{family: bytes of its font file} of every font above, built once per process."""
    return {family: build(family) for family, build in FONTS.items()}
