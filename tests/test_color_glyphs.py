"""Colour glyphs in the PNG output: COLRv0 layers, COLRv1 paint graphs and CBDT bitmaps of a
font the tests build (color_fonts.py), drawn by add_text in a child interpreter whose font
configuration holds that font, and compared pixel by pixel with references that NumPy computes
from the same description of the paint.

The references evaluate each pixel at its centre: outlines by point-in-polygon tests, gradients
from their definitions in the OpenType COLR table (linear by the three-point rule, radial
between two circles, sweep counter-clockwise in font space; pad, repeat and reflect; colours
interpolated premultiplied) and composites by the formulas of the W3C compositing standard.
Pixels within 2 px of an outline, a clip or a bitmap block edge, and within 2 px of a jump of
the reference's colour (where a colour line restarts, or at a sweep's centre) are not compared:
there the renderer's anti-aliasing decides. Elsewhere solid colours must match exactly, but for
one level where a colour is translucent (compositing in 8-bit premultiplied colour rounds at
each step, and the order of those steps is the renderer's), and gradients within 3 levels a
channel: a renderer looks colours up in a table of a few hundred entries along the colour line
(a step of about one level for these gradients), and premultiplying and compositing round once
more each. Where every edge of a label falls on pixel boundaries, a second test compares the
edges too, loosely enough for any anti-aliasing filter but not for an edge half a pixel off.

A host's colour emoji (Noto Color Emoji, when installed) is checked only for drawing in
colour.
"""
import base64
import io
import math
import subprocess

import numpy as np
import pytest
from fontTools.ttLib import TTFont
from PIL import Image

import color_fonts as cf
from color_fonts import (BY_NAME, FAMILY, FOREGROUND, PALETTE, UPEM, Bitmap, Clip, Composite,
                         Glyph, Line,
                         Layers, Linear, Radial, Solid, Sweep, Transform)
from font_config import run_with_config, write_config

DPI = 72          # one point is one pixel
MARGIN = 10       # points around a label
EDGE = 2.0        # pixels left uncompared on either side of an edge
JUMP = 24         # a step of more than this between neighbouring pixels is a jump
BLUE_INK = (20, 40, 160, 255)
AMBER_INK = (200, 120, 0, 255)


def rotation(degrees):
    t = math.radians(degrees)
    return (math.cos(t), math.sin(t), -math.sin(t), math.cos(t))


# name -> (glyph names of the label, size in points, text colour, linear part of a group
# transform around the label or None, tolerance per channel)
CASES = {
    "layered": (["layered"], 100, BLUE_INK, None, 0),
    "layered, another text colour": (["layered"], 100, AMBER_INK, None, 0),
    "layered, text alpha": (["layered"], 100, (20, 40, 160, 128), None, 1),
    "layered at 50 px": (["layered"], 50, BLUE_INK, None, 0),
    "linear pad": (["linear_pad"], 100, BLUE_INK, None, 3),
    "linear pad, text alpha": (["linear_pad"], 100, (20, 40, 160, 96), None, 3),
    "linear repeat": (["linear_repeat"], 100, BLUE_INK, None, 3),
    "linear reflect": (["linear_reflect"], 100, BLUE_INK, None, 3),
    "linear reflect, another text colour": (["linear_reflect"], 100, AMBER_INK, None, 3),
    "radial pad": (["radial_pad"], 100, BLUE_INK, None, 3),
    "radial pad at 50 px": (["radial_pad"], 50, BLUE_INK, None, 3),
    "radial reflect": (["radial_reflect"], 100, BLUE_INK, None, 3),
    "sweep pad": (["sweep_pad"], 100, BLUE_INK, None, 3),
    "sweep repeat": (["sweep_repeat"], 100, BLUE_INK, None, 3),
    "transformed": (["transformed"], 100, BLUE_INK, None, 3),
    "clip box": (["clip_box"], 100, BLUE_INK, None, 0),
    "nested clip": (["nested_clip"], 100, AMBER_INK, None, 0),
    "src_in": (["src_in"], 100, BLUE_INK, None, 1),
    "multiply": (["multiply"], 100, BLUE_INK, None, 1),
    "dest_out": (["dest_out"], 100, BLUE_INK, None, 1),
    "bitmap": (["bitmap"], 100, BLUE_INK, None, 1),
    "bitmap at 50 px": (["bitmap"], 50, BLUE_INK, None, 1),
    "bitmap, text alpha": (["bitmap"], 100, (20, 40, 160, 128), None, 1),
    "plain letter beside colour glyphs": (["plain", "layered", "plain", "bitmap"], 60, AMBER_INK,
                                          None, 0),
    "rotated label": (["layered", "sweep_pad", "plain"], 60, BLUE_INK, rotation(-30), 3),
}


# ---- layout --------------------------------------------------------------------------------

def affine(a, b, c, d, e, f):
    """The 3 x 3 matrix of the map (x, y) -> (a x + c y + e, b x + d y + f)."""
    return np.array([[a, c, e], [b, d, f], [0, 0, 1]], dtype=float)


def apply(m, points):
    points = np.asarray(points, dtype=float)
    return points @ m[:2, :2].T + m[:2, 2]


def layout(case):
    """The label's page size, where add_text puts it (x, y) and the group transform
    (a, b, c, d, e, f) around it (None for none), and for each glyph the matrix from its font
    units (y up) to device pixels."""
    names, size, _, linear, _ = CASES[case]
    scale = size / UPEM
    advances = np.cumsum([0] + [BY_NAME[name].advance for name in names]) * scale
    # The ink box of the label about its origin, in page points (y down).
    corners = [(0, -cf.ASCENT * scale), (advances[-1], -cf.ASCENT * scale), (0, 0),
               (advances[-1], 0)]
    if linear is None:
        group, origin = None, (MARGIN, MARGIN + cf.ASCENT * scale)
        width, height = math.ceil(advances[-1] + 2 * MARGIN), math.ceil(
            cf.ASCENT * scale + 2 * MARGIN)
        to_page = affine(1, 0, 0, 1, *origin)
    else:
        turned = apply(affine(*linear, 0, 0), corners)
        low, high = turned.min(0), turned.max(0)
        shift = MARGIN - low
        group, origin = (*linear, *shift), (0, 0)
        width, height = np.ceil(high - low + 2 * MARGIN).astype(int)
        to_page = affine(*group)
    device = affine(DPI / 72, 0, 0, DPI / 72, 0, 0)
    glyphs = [device @ to_page @ affine(scale, 0, 0, -scale, pen, 0)
              for pen in advances[:-1]]
    return (int(width), int(height)), origin, group, glyphs


# ---- the reference -------------------------------------------------------------------------

def straight(color, alpha, ink):
    """(r, g, b, a) in 0..1 of a palette entry (or the text colour's red, green and blue with
    the paint's alpha alone: the text alpha applies to the glyph as a whole)."""
    if color == FOREGROUND:
        return np.array([*ink[:3], 255 * alpha]) / 255
    rgba = np.array(PALETTE[color], dtype=float) / 255
    rgba[3] *= alpha
    return rgba


def premultiplied(rgba):
    return np.concatenate([rgba[..., :3] * rgba[..., 3:], rgba[..., 3:]], -1)


def extend(t, mode):
    if mode == "pad":
        return t
    if mode == "repeat":
        return t - np.floor(t)
    folded = np.mod(t, 2)
    return np.where(folded > 1, 2 - folded, folded)


def color_line(line, t, ink):
    """Premultiplied colours of the line at parameters t, after its extend mode."""
    offsets = [stop.offset for stop in line.stops]
    if line.extend != "pad":  # the line's period is the stops' span, which is [0, 1] here
        assert offsets[0] == 0 and offsets[-1] == 1
    t = extend(t, line.extend)
    colors = np.array([premultiplied(straight(s.color, s.alpha, ink)) for s in line.stops])
    return np.stack([np.interp(t, offsets, colors[:, k]) for k in range(4)], -1)


def linear_parameter(node, p):
    """The three-point rule: the lines of equal colour run along p0 -> p2, and p1 is first
    projected onto the perpendicular to them through p0."""
    p0, p1, p2 = (np.array(q, dtype=float) for q in (node.p0, node.p1, node.p2))
    normal = np.array([p2[1] - p0[1], -(p2[0] - p0[0])])
    normal /= np.hypot(*normal)
    return ((p - p0) @ normal) / ((p1 - p0) @ normal)


def radial_parameter(node, p):
    """The largest t at which p lies on the circle (c0 + t (c1 - c0), r0 + t (r1 - r0)) with a
    radius of at least 0; NaN where there is none (nothing is painted there)."""
    c0, c1 = np.array(node.c0, dtype=float), np.array(node.c1, dtype=float)
    dc, dr = c1 - c0, node.r1 - node.r0
    q = p - c0
    a = dc @ dc - dr * dr
    b = -2 * (q @ dc + node.r0 * dr)
    c = (q * q).sum(-1) - node.r0 ** 2
    if a == 0:
        roots = [-c / b]
    else:
        root = np.sqrt(np.maximum(b * b - 4 * a * c, 0))
        roots = [(-b + root) / (2 * a), (-b - root) / (2 * a)]
    t = np.full(len(p), -np.inf)
    for r in roots:
        t = np.where(node.r0 + r * dr >= 0, np.maximum(t, r), t)
    t[(b * b - 4 * a * c < 0) | ~np.isfinite(t)] = np.nan
    return t


def sweep_parameter(node, p):
    """Angles counter-clockwise from the x axis (y up), 0 to 360 degrees, mapped so that the
    start angle is 0 and the end angle 1."""
    angle = np.degrees(np.arctan2(p[:, 1] - node.center[1], p[:, 0] - node.center[0])) % 360
    return (angle - node.start) / (node.end - node.start)


def inside(contours, p):
    """Even-odd point-in-polygon at the points p (the test outlines do not overlap themselves,
    so this is also the nonzero rule)."""
    result = np.zeros(len(p), dtype=bool)
    for contour in contours:
        pts = np.array(contour, dtype=float)
        for (x0, y0), (x1, y1) in zip(pts, np.roll(pts, -1, 0)):
            crosses = (y0 > p[:, 1]) != (y1 > p[:, 1])
            with np.errstate(divide="ignore", invalid="ignore"):
                x = x0 + (p[:, 1] - y0) * (x1 - x0) / (y1 - y0)
            result ^= crosses & (p[:, 0] < x)
    return result


def segments(contours):
    return [(a, b) for contour in contours for a, b in zip(contour, contour[1:] + contour[:1])]


def composite(mode, s, b):
    """The W3C compositing formulas on premultiplied colours."""
    a_s, a_b = s[:, 3:], b[:, 3:]
    if mode == "src_in":
        return s * a_b
    if mode == "dest_out":
        return b * (1 - a_s)
    if mode == "multiply":  # the separable blend B(cb, cs) = cb cs, then source-over
        rgb = s[:, :3] * (1 - a_b) + b[:, :3] * (1 - a_s) + s[:, :3] * b[:, :3]
        return np.concatenate([rgb, a_s + a_b - a_s * a_b], -1)
    raise ValueError(mode)


class Reference:
    """Renders one label: premultiplied colours at pixel centres and the device-space edges
    that anti-aliasing blurs."""

    def __init__(self, case):
        self.case = case
        (self.width, self.height), _, _, self.glyph_matrices = layout(case)
        ys, xs = np.mgrid[0:self.height, 0:self.width] + 0.5
        self.centres = np.stack([xs.ravel(), ys.ravel()], -1)
        self.edges = []  # (start, end) in device pixels
        self.image = self.render()

    def edge(self, matrix, start, end):
        self.edges.append(apply(matrix, [start, end]))

    def paint(self, node, p, m, ink):
        """Premultiplied RGBA (n x 4) of `node` at the points p of its own space; m maps that
        space to device pixels."""
        if isinstance(node, Solid):
            return np.tile(premultiplied(straight(node.color, node.alpha, ink)), (len(p), 1))
        if isinstance(node, (Linear, Radial, Sweep)):
            t = {Linear: linear_parameter, Radial: radial_parameter,
                 Sweep: sweep_parameter}[type(node)](node, p)
            colors = color_line(node.line, np.nan_to_num(t), ink)
            return np.where(np.isnan(t)[:, None], 0, colors)
        if isinstance(node, Clip):
            contours = cf.OUTLINES[node.outline]
            for start, end in segments(contours):
                self.edge(m, start, end)
            return self.paint(node.paint, p, m, ink) * inside(contours, p)[:, None]
        if isinstance(node, Transform):
            xx, yx, xy, yy, dx, dy = node.matrix
            t = affine(xx, yx, xy, yy, dx, dy)
            return self.paint(node.paint, apply(np.linalg.inv(t), p), m @ t, ink)
        if isinstance(node, Composite):
            source = self.paint(node.source, p, m, ink)
            return composite(node.mode, source, self.paint(node.backdrop, p, m, ink))
        if isinstance(node, Layers):
            out = np.zeros((len(p), 4))
            for layer in node.paints:
                top = self.paint(layer, p, m, ink)
                out = top + out * (1 - top[:, 3:])
            return out
        if isinstance(node, Bitmap):
            x0, y0, x1, y1 = node.box()
            pixels = node.pixels()
            unit = UPEM / node.ppem
            col = np.floor((p[:, 0] - x0) / unit).astype(int)
            row = np.floor((y1 - p[:, 1]) / unit).astype(int)
            within = (col >= 0) & (col < pixels.shape[1]) & (row >= 0) & (row < pixels.shape[0])
            colors = premultiplied(pixels[row.clip(0, pixels.shape[0] - 1),
                                          col.clip(0, pixels.shape[1] - 1)] / 255)
            step = node.block * unit
            for x in np.arange(x0, x1 + 1, step):
                self.edge(m, (x, y0), (x, y1))
            for y in np.arange(y0, y1 + 1, step):
                self.edge(m, (x0, y), (x1, y))
            return colors * within[:, None]
        raise TypeError(node)

    def glyph(self, glyph, m, ink):
        p = apply(np.linalg.inv(m), self.centres)
        if glyph.bitmap is not None:
            return self.paint(glyph.bitmap, p, m, ink)
        if glyph.layers:
            node = Layers(tuple(Clip(outline, Solid(color)) for outline, color in glyph.layers))
        elif glyph.paint is not None:
            node = glyph.paint
        else:  # a plain glyph: its outline in the text colour
            node = Clip(glyph.outline, Solid(FOREGROUND))
        colors = self.paint(node, p, m, ink)
        if glyph.clip_box:
            x0, y0, x1, y1 = glyph.clip_box
            box = cf.rect(x0, y0, x1, y1)
            for start, end in segments([box]):
                self.edge(m, start, end)
            colors = colors * inside([box], p)[:, None]
        return colors

    def render(self):
        """The label over a white page, as 8-bit RGBA (height x width x 4)."""
        names, _, ink, _, _ = CASES[self.case]
        canvas = np.zeros((len(self.centres), 4))
        for name, m in zip(names, self.glyph_matrices):
            top = self.glyph(BY_NAME[name], m, ink) * (ink[3] / 255)  # the text alpha, once
            canvas = top + canvas * (1 - top[:, 3:])
        page = canvas + (1 - canvas[:, 3:])
        return np.floor(page * 255 + 0.5).astype(np.uint8).reshape(self.height, self.width, 4)

    def near_edges(self):
        """The pixels whose centres lie within EDGE of an edge."""
        near = np.zeros(len(self.centres), dtype=bool)
        for start, end in self.edges:
            d = end - start
            t = np.clip(((self.centres - start) @ d) / max(d @ d, 1e-12), 0, 1)
            near |= np.hypot(*(self.centres - start - t[:, None] * d).T) < EDGE
        return near.reshape(self.height, self.width)

    def aligned(self):
        """Whether every edge runs along pixel boundaries, so that each pixel lies wholly on
        one side of it."""
        return all(np.allclose([a, b], np.round([a, b]), atol=1e-9) and np.isclose(a, b).any()
                   for a, b in self.edges)


def near_jumps(image):
    """The pixels within EDGE of a step of more than JUMP between neighbouring pixels of the
    reference: a step lies between the two pixels it marks, so those and one more on either
    side."""
    values = image.astype(int)
    jump = np.zeros(values.shape[:2], dtype=bool)
    across = np.abs(values[:, 1:] - values[:, :-1]).max(-1) > JUMP
    jump[:, 1:] |= across
    jump[:, :-1] |= across
    down = np.abs(values[1:] - values[:-1]).max(-1) > JUMP
    jump[1:] |= down
    jump[:-1] |= down
    return neighbourhood(jump, lambda a, b: a | b, int(EDGE) - 1)


def neighbourhood(values, combine, reach=1):
    """`combine` over each pixel's square of neighbours `reach` pixels around it."""
    height, width = values.shape[:2]
    padded = np.pad(values, [(reach, reach), (reach, reach)] + [(0, 0)] * (values.ndim - 2),
                    mode="edge")
    out = values
    for dy in range(2 * reach + 1):
        for dx in range(2 * reach + 1):
            out = combine(out, padded[dy:dy + height, dx:dx + width])
    return out


def local_contrast(image):
    """Each pixel's largest difference (any channel) from its eight neighbours."""
    values = image.astype(int)
    high = neighbourhood(values, np.maximum)
    low = neighbourhood(values, np.minimum)
    return np.maximum(high - values, values - low).max(-1)


# ---- rendering through the module ----------------------------------------------------------

@pytest.fixture(scope="module")
def font_bytes():
    return cf.build_font()


@pytest.fixture(scope="module")
def rendered(tmp_path_factory, font_bytes):
    """One child interpreter, with only the test font installed, draws every case and reports
    the PNGs (base64), what missing_glyphs and measure_text say and the family it resolved."""
    labels = {}
    for case, (names, size, ink, _, _) in CASES.items():
        page, origin, group, _ = layout(case)
        labels[case] = {"text": "".join(BY_NAME[n].char for n in names), "size": size,
                        "color": list(ink), "page": list(page), "origin": list(origin),
                        "group": None if group is None else [float(v) for v in group]}
    config = write_config(tmp_path_factory.mktemp("colour"), {"KestrineColour.ttf": font_bytes})
    everything = "".join(glyph.char for glyph in cf.GLYPHS)
    return run_with_config(config, f"""
        import base64
        core.set_sans_serif([{FAMILY!r}])
        found = {{"family": core.resolved_font_name(), "png": {{}}}}
        for case, label in {labels!r}.items():
            scene = core.Scene(*label["page"])
            if label["group"] is not None:
                scene.begin_group(*label["group"])
            scene.add_text(*label["origin"], label["text"], label["size"], tuple(label["color"]))
            if label["group"] is not None:
                scene.end_group()
            found["png"][case] = base64.b64encode(scene.to_png(dpi={DPI})).decode()
        # The panel's top and left edges half a pixel off the grid.
        scene = core.Scene(120, 100)
        scene.add_text(10.5, 80.5, {BY_NAME["linear_pad"].char!r}, 100)
        found["half pixel"] = base64.b64encode(scene.to_png(dpi={DPI})).decode()
        probe = core.Scene(10, 10)
        found["missing"] = probe.missing_glyphs({everything!r})
        found["measure"] = {{c: probe.measure_text(c, 100) for c in {everything!r}}}
        found["measure all"] = probe.measure_text({everything!r}, 50)
        report(found)
    """)


def decode(data):
    image = Image.open(io.BytesIO(base64.b64decode(data)))
    assert image.mode == "RGBA"
    return np.asarray(image)


def save(path, pixels):
    Image.fromarray(pixels).save(path)


def test_the_font_holds_the_described_glyphs(font_bytes):
    font = TTFont(io.BytesIO(font_bytes))
    cmap = font.getBestCmap()
    assert {chr(c): name for c, name in cmap.items()} == {g.char: g.name for g in cf.GLYPHS}
    assert font["name"].getDebugName(1) == FAMILY
    colr = font["COLR"].table
    v1 = {record.BaseGlyph for record in colr.BaseGlyphList.BaseGlyphPaintRecord}
    assert v1 == {g.name for g in cf.GLYPHS if g.paint is not None}
    assert [r.BaseGlyph for r in colr.BaseGlyphRecordArray.BaseGlyphRecord] == ["layered"]
    assert set(colr.ClipList.clips) == {"clip_box"}
    strike = font["CBDT"].strikeData[0]
    assert list(strike) == ["bitmap"]
    assert np.array_equal(np.asarray(Image.open(io.BytesIO(strike["bitmap"].imageData))),
                          cf.BITMAP.pixels())
    assert [font["hmtx"][g.name][0] for g in cf.GLYPHS] == [g.advance for g in cf.GLYPHS]


def test_the_test_font_is_the_body_face_and_no_colour_glyph_is_missing(rendered):
    assert rendered["family"] == FAMILY
    assert rendered["missing"] == []


def test_measure_text_sums_the_advances(rendered):
    for glyph in cf.GLYPHS:
        assert rendered["measure"][glyph.char] == pytest.approx(glyph.advance * 100 / UPEM, abs=1e-4)
    total = sum(glyph.advance for glyph in cf.GLYPHS) * 50 / UPEM
    assert rendered["measure all"] == pytest.approx(total, abs=1e-3)


def differences(case, rendered):
    reference = Reference(case)
    expected = reference.image
    actual = decode(rendered["png"][case])
    assert actual.shape == expected.shape
    diff = np.abs(actual.astype(int) - expected.astype(int)).max(-1)
    return reference, expected, actual, diff


def check(case, what, diff, allowed, compared, expected, actual, tmp_path):
    """Fails, saving the images and naming the worst pixel, where a compared pixel differs by
    more than allowed (a number, or one for each pixel)."""
    allowed = np.broadcast_to(allowed, diff.shape)
    excess = np.where(compared, diff - allowed, 0)
    if (excess > 0).any():
        worst = np.unravel_index(np.argmax(excess), diff.shape)
        save(tmp_path / "actual.png", actual)
        save(tmp_path / "expected.png", expected)
        save(tmp_path / "difference.png",
             np.where(compared, np.minimum(diff * 8, 255), 64).astype(np.uint8))
        raise AssertionError(
            f"{case}, {what}: {(excess > 0).sum()} of {compared.sum()} compared pixels differ by "
            f"more than allowed; the most, {diff[worst]} (allowed {allowed[worst]}), at "
            f"x={worst[1]} y={worst[0]}: expected {tuple(expected[worst])}, drawn "
            f"{tuple(actual[worst])} (images in {tmp_path})")


@pytest.mark.parametrize("case", CASES)
def test_colour_glyph_pixels(rendered, case, tmp_path):
    """Away from edges and jumps, the label's pixels are the reference's."""
    tolerance = CASES[case][4]
    reference, expected, actual, diff = differences(case, rendered)
    compared = ~(reference.near_edges() | near_jumps(expected))
    # The comparison must cover a good part of the ink, or it could not fail.
    ink_pixels = (expected[..., :3] != 255).any(-1)
    assert (ink_pixels & compared).sum() >= max(100, 0.3 * ink_pixels.sum())
    check(case, "away from edges", diff, tolerance, compared, expected, actual, tmp_path)


ALIGNED = [case for case in CASES if Reference(case).aligned()]


@pytest.mark.parametrize("case", ALIGNED)
def test_edges_on_pixel_boundaries_stay_there(rendered, case, tmp_path):
    """Where every outline runs along pixel boundaries, each pixel lies wholly on one side of
    it, and may differ from the reference by a quarter of the step to its neighbours (an edge
    a quarter of a pixel off, or a filter that spills that much) and no more; an edge half a
    pixel off fails. The jumps of these cases' colour lines lie on pixel boundaries too (the
    sweeps' centres are pixel corners and their jumps run along the axes; the repeating linear
    gradient restarts every 30 px), so every pixel is compared."""
    tolerance = CASES[case][4]
    _, expected, actual, diff = differences(case, rendered)
    allowed = tolerance + local_contrast(expected) // 4
    check(case, "at edges", diff, allowed, np.ones(diff.shape, dtype=bool), expected, actual,
          tmp_path)


# ---- a host's colour emoji -----------------------------------------------------------------

def host_has(family):
    try:
        listed = subprocess.run(["fc-list", f":family={family}", "family"], capture_output=True,
                                text=True, check=False).stdout
    except FileNotFoundError:
        return False
    return bool(listed.strip())


@pytest.mark.skipif(not host_has("Noto Color Emoji"),
                    reason="fonts-noto-color-emoji is not installed")
@pytest.mark.parametrize("families", [None, ["Noto Color Emoji", "DejaVu Sans"]])
def test_a_host_emoji_draws_in_colour(tmp_path, families):
    """U+1F642 through the default body face and fallback chain (families None), and as the
    body face itself: a yellow face with dark eyes and mouth, not a box and not nothing."""
    config = write_config(tmp_path, {}, include="/etc/fonts/fonts.conf")
    found = run_with_config(config, f"""
        import base64
        if {families!r} is not None:
            core.set_sans_serif({families!r})
        scene = core.Scene(80, 80)
        scene.add_text(10, 60, "\\U0001F642", 50)
        report({{"missing": scene.missing_glyphs("\\U0001F642"),
                 "png": base64.b64encode(scene.to_png(dpi=72)).decode()}})
    """)
    assert found["missing"] == []
    pixels = decode(found["png"]).astype(int)
    box = pixels[10:70, 10:70, :3]  # the em square (50 px) and some room
    colours = {tuple(p) for p in box.reshape(-1, 3)}
    chroma = box.max(-1) - box.min(-1)
    yellow = (box[..., 0] > 200) & (box[..., 1] > 150) & (box[..., 2] < 120)
    dark = box.max(-1) < 110
    assert len(colours) >= 64, f"{len(colours)} colours"
    assert (chroma >= 96).mean() >= 0.2, f"{(chroma >= 96).mean():.2f} strongly coloured"
    assert 0.15 <= yellow.mean() <= 0.8, f"{yellow.mean():.2f} yellow"
    assert dark.mean() >= 0.01, f"{dark.mean():.3f} dark"


def test_an_edge_shared_by_the_outline_and_the_clip_box_keeps_its_coverage(rendered):
    """HarfBuzz clips a COLRv1 glyph to its box, whose top and left sides here are the panel's
    own. An edge half a pixel off the grid covers its pixels by half: not by a quarter, as two
    anti-aliased clips multiplied would leave it, which is 25 levels or more off where the
    gradient is darker than 150. The gradient moves a little between an edge pixel's half and
    the pixel beside it, hence 6 levels."""
    pixels = decode(rendered["half pixel"])[..., :3].astype(int)
    top, left = 10, 20  # the panel's edges lie at 10.5 and 20.5
    inside_top, edge_top = pixels[top + 1, left + 3:left + 60], pixels[top, left + 3:left + 60]
    inside_left, edge_left = pixels[top + 3:top + 50, left + 1], pixels[top + 3:top + 50, left]
    for inside, edge in ((inside_top, edge_top), (inside_left, edge_left)):
        assert (inside < 150).any()
        assert np.abs(edge - (255 + inside) / 2).max() <= 6


def test_a_paint_of_more_work_than_its_budget_draws_nothing(tmp_path):
    """A glyph whose layers paint its whole box over and over (a hostile paint can hold
    thousands) stops once it has done many times its box in work, rather than painting for
    minutes: 300 gradients over a panel of 320 x 240 pixels draw nothing, while 20 draw."""
    gradient = Clip("panel", Linear((300, 200), (700, 200), (500, 600), Line("pad", cf.RGB3)))
    glyphs = [Glyph(name, char, 1000, "fallback", paint=Layers((gradient,) * count))
              for name, char, count in (("few", "\ue030", 20), ("many", "\ue031", 300))]
    config = write_config(tmp_path, {"KestrineColour.ttf": cf.build_font(glyphs)})
    found = run_with_config(config, f"""
        import base64
        core.set_sans_serif([{FAMILY!r}])
        pngs = []
        for char in "\\ue030\\ue031":
            scene = core.Scene(420, 340)
            scene.add_text(10, 330, char, 400)
            pngs.append(base64.b64encode(scene.to_png(dpi={DPI})).decode())
        report(pngs)
    """)
    few, many = (decode(png)[..., :3].astype(int) for png in found)
    assert (few.max(axis=2) - few.min(axis=2) > 100).mean() > 0.2  # the panel in colour
    assert (many == 255).all()
