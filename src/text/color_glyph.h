// Colour glyphs: COLRv0 layers, COLRv1 paint graphs and the PNG images of CBDT and sbix,
// read through HarfBuzz's paint callbacks into a list of steps that every renderer replays in
// its own way.
//
// Everything is in font units with y up, as the font has it: the renderers place a glyph as
// they place its outline. The list is flat and holds no pointers into the font, so it may be
// kept, shared between threads and replayed any number of times.
#pragma once

#include <hb-ot.h>
#include <hb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/color.h"
#include "core/path.h"
#include "core/scene.h"

namespace kestrine::text {

// A colour of the paint: the text's own colour where `foreground` is set (its red, green and
// blue; `color.a` is still the paint's alpha), the palette's otherwise.
struct PaintColor {
  core::Color color{};
  bool foreground = false;
};

struct ColorStop {
  float offset = 0;
  PaintColor color;
};

enum class Extend : uint8_t { Pad, Repeat, Reflect };

// The colours of a gradient along its parameter. The stops are in ascending order and span
// exactly [0, 1]: a font's wider or narrower span is folded into the gradient's geometry when
// the glyph is read. Interpolation is in premultiplied colour.
struct ColorLine {
  Extend extend = Extend::Pad;
  std::vector<ColorStop> stops;
};

// How a group is put onto what lies beneath it: Porter-Duff operators, then the separable
// and the non-separable blend modes of the compositing standard, in HarfBuzz's order.
enum class CompositeMode : uint8_t {
  Clear, Src, Dest, SrcOver, DestOver, SrcIn, DestIn, SrcOut, DestOut, SrcAtop, DestAtop, Xor,
  Plus, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight, SoftLight,
  Difference, Exclusion, Multiply, Hue, Saturation, Color, Luminosity
};

// A PNG image that fills a rectangle of the glyph: its top left corner at (x, y), `width` to
// the right and `height` downward, in font units (so the top edge is the larger y).
struct GlyphImage {
  std::vector<uint8_t> png;
  double x = 0, y = 0, width = 0, height = 0;
};

struct PaintStep {
  enum class Kind : uint8_t {
    PushTransform,   // values: the transform (a, b, c, d, e, f), applied before those below
    PopTransform,
    PushClip,        // index: the outline in `clips` that the following steps are clipped to
    PopClip,
    Solid,           // color: painted everywhere within the clips
    LinearGradient,  // index: the line; values: x0, y0, x1, y1 (colour 0 to colour 1)
    RadialGradient,  // index: the line; values: x0, y0, r0, x1, y1, r1 (two circles)
    SweepGradient,   // index: the line; values: cx, cy, start and end angle in radians,
                     // counter-clockwise from the x axis (y up)
    Image,           // index: the image in `images`
    PushGroup,       // the following steps paint on a clear layer ...
    PopGroup,        // ... that is put onto the one beneath with `mode`
  };
  Kind kind = Kind::Solid;
  CompositeMode mode = CompositeMode::SrcOver;
  uint32_t index = 0;
  PaintColor color;
  double values[6] = {0, 0, 0, 0, 0, 0};
};

// The box of font units that the steps can paint, as the clips and images bound it.
struct PaintBounds {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One glyph's paint. Every push has its pop, properly nested.
struct ColorGlyph {
  std::vector<PaintStep> steps;
  std::vector<core::Path> clips;
  std::vector<ColorLine> lines;
  std::vector<GlyphImage> images;
  PaintBounds bounds;
};

// Whether `face` has any table that colour glyphs are painted from (COLR, CBDT or sbix); a
// face without one never has a colour glyph, so its text skips the reading below entirely.
bool has_color_tables(hb_face_t* face);

// Whether HarfBuzz would paint `glyph` from a colour table rather than from its outline.
bool is_color_glyph(hb_font_t* font, hb_codepoint_t glyph);

// The paint of `glyph` in `font` (palette 0), or nothing when the glyph is not a colour glyph,
// or its paint is damaged or too large to replay: more than kMaxPaintSteps steps, groups and
// clips nested deeper than kMaxPaintDepth, or images larger than kMaxGlyphImageBytes. Such a
// glyph is then drawn as its outline, if it has one.
std::optional<ColorGlyph> read_color_glyph(hb_font_t* font, hb_codepoint_t glyph);

inline constexpr size_t kMaxPaintSteps = 100'000;
inline constexpr size_t kMaxPaintDepth = 64;
inline constexpr size_t kMaxGlyphImageBytes = 16u << 20;  // encoded

}  // namespace kestrine::text
