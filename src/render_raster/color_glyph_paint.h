// Colour glyphs on the raster: the paint steps of a glyph replayed onto layers of the pixels the
// glyph covers, the whole glyph then composited once at the text's opacity.
//
// Why layers: a clip to an outline, or a group put down with a composite mode, acts on what was
// painted inside it as a whole, and the rasterizer clips only to rectangles. A clip whose inside
// is one fill (the common case: a layer of a COLRv0 glyph, a gradient of a COLRv1 glyph) is
// filled as the outline itself instead, with no layer. Gradients are computed here, pixel by
// pixel and in premultiplied colour, from their definitions, rather than by the rasterizer's
// gradients, whose sweep and two-circle forms approximate.
#pragma once

#include <blend2d.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "core/color.h"
#include "core/glyphs.h"
#include "core/scene.h"
#include "render_raster/device_box.h"
#include "render_raster/stamp.h"
#include "text/color_glyph.h"
#include "text/face.h"

namespace kestrine::raster {

// A colour glyph ready to paint: its steps and its images decoded (an empty image where the
// bytes did not decode within the budget: that image paints nothing).
struct ColorGlyphPaint {
  text::ColorGlyph glyph;
  std::vector<BLImage> images;
};

// The colour glyphs the bands of one page have met, each read and its images decoded once
// for all of them: a glyph larger than the page reaches every band. Any band may ask at once.
class ColorGlyphCache {
 public:
  // The paint of `glyph` in `face`, opened from `font`; null when it is not a colour glyph.
  std::shared_ptr<const ColorGlyphPaint> find(const core::FontData& font,
                                              const text::OpenedFace& face, uint16_t glyph);

 private:
  using Key = std::tuple<const void*, uint32_t, uint16_t>;  // the font's bytes, face, glyph
  std::mutex mutex_;
  std::map<Key, std::shared_ptr<const ColorGlyphPaint>> glyphs_;
};

// Paints `paint` under `transform` (font units to device pixels) into the `area` of `target`,
// through `coverage` when given: `text_color`'s red, green and blue stand for the foreground,
// and its alpha is the opacity of the whole glyph.
void paint_color_glyph(const PixelTarget& target, const CoverageMask* coverage, const Box& area,
                       const ColorGlyphPaint& paint, const core::Affine& transform,
                       const core::Color& text_color);

}  // namespace kestrine::raster
