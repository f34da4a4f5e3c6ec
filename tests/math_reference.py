"""What the embedded faces say, read with fontTools: advances, glyph boxes, MATH constants,
italics corrections, math kerning and size variants, in points for a size. The math tests
compare the module's boxes with values built from these."""
import functools

import numpy as np
from fontTools.pens.boundsPen import ControlBoundsPen
from fontTools.ttLib import TTFont

from font_config import FONTS

F32 = np.float32


class Face:
    def __init__(self, file_name):
        self.font = TTFont(FONTS / file_name)
        self.upem = self.font["head"].unitsPerEm
        self.cmap = self.font.getBestCmap()
        self.glyphs = self.font.getGlyphSet()
        self.math = self.font["MATH"].table if "MATH" in self.font else None

    def scale(self, size):
        return F32(size) / F32(self.upem)

    def has(self, char):
        return ord(char) in self.cmap

    def name(self, char):
        return self.cmap[ord(char)]

    def advance(self, name, size):
        return float(F32(self.font["hmtx"][name][0]) * self.scale(size))

    @functools.lru_cache(maxsize=None)
    def units_box(self, name):
        """(xMin, yMin, xMax, yMax) in font units, over every outline point (None when empty)."""
        if "glyf" in self.font:
            glyph = self.font["glyf"][name]
            if glyph.numberOfContours == 0:
                return None
            return glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax
        pen = ControlBoundsPen(self.glyphs)
        self.glyphs[name].draw(pen)
        return pen.bounds

    def box(self, name, size):
        """The glyph box in points: (x_min, y_min, x_max, y_max), zeros without ink."""
        units = self.units_box(name) or (0, 0, 0, 0)
        return tuple(float(F32(v) * self.scale(size)) for v in units)

    def glyph_metrics(self, name, size):
        """(width, height, depth) of a one-glyph box."""
        _, y_min, _, y_max = self.box(name, size)
        return self.advance(name, size), max(y_max, 0.0), max(-y_min, 0.0)

    def constant(self, name, size):
        value = getattr(self.math.MathConstants, name)
        value = getattr(value, "Value", value)
        return float(F32(value) * self.scale(size))

    def percent(self, name):
        return getattr(self.math.MathConstants, name)

    def italic(self, name, size):
        info = self.math.MathGlyphInfo.MathItalicsCorrectionInfo
        if info is None or name not in info.Coverage.glyphs:
            return 0.0
        value = info.ItalicsCorrection[info.Coverage.glyphs.index(name)].Value
        return float(F32(value) * self.scale(size))

    def kern(self, name, corner, height, size):
        """Math kerning at corner 'TopRight', 'TopLeft', 'BottomRight' or 'BottomLeft'."""
        info = self.math.MathGlyphInfo.MathKernInfo
        if info is None or name not in info.MathKernCoverage.glyphs:
            return 0.0
        record = info.MathKernInfoRecords[info.MathKernCoverage.glyphs.index(name)]
        kern = getattr(record, corner + "MathKern")
        if kern is None:
            return 0.0
        u = self.scale(size)
        heights = [F32(v.Value) * u for v in kern.CorrectionHeight]
        index = next((i for i, h in enumerate(heights) if height < h), len(heights))
        return float(F32(kern.KernValue[index].Value) * u)

    def vertical_variants(self, name):
        """The (glyph, advance in units) records of the glyph's vertical construction."""
        variants = self.math.MathVariants
        if name not in variants.VertGlyphCoverage.glyphs:
            return []
        construction = variants.VertGlyphConstruction[variants.VertGlyphCoverage.glyphs.index(name)]
        return [(r.VariantGlyph, r.AdvanceMeasurement) for r in construction.MathGlyphVariantRecord]

    def vertical_variant(self, name, size, target):
        records = self.vertical_variants(name)
        for glyph, advance in records:
            if float(F32(advance) * self.scale(size)) >= target:
                return glyph
        return records[-1][0] if records else name


@functools.lru_cache(maxsize=None)
def face(file_name):
    return Face(file_name)


def fira():
    return face("FiraMath-Regular.otf")


def stix():
    return face("STIXTwoMath-Regular.ttf")


def liberation(style="Regular"):
    return face(f"LiberationSans-{style}.ttf")


def symbols():
    return face("DejaVuSans-Symbols.ttf")


def math_face(fontset):
    return stix() if fontset == "stix" else fira()


def script_sizes(fontset, size):
    """(script size, script-script size) of a list at text size."""
    f = math_face(fontset)
    s = F32(f.percent("ScriptPercentScaleDown")) / F32(100)
    ss = F32(f.percent("ScriptScriptPercentScaleDown")) / F32(100)
    script = max(F32(size) * s, F32(4))
    return float(script), float(max(script * (ss / s), F32(4)))
