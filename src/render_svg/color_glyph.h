// The paint of one colour glyph as SVG: vector shapes, gradients and images in the glyph's
// font units (y up), defined once in a document and drawn wherever the glyph stands.
//
// Why it is built this way. The paint steps are replayed into nested elements: a clip is a
// <g clip-path> around the steps it clips, and each group of the paint is a layer of text of
// its own until it is popped. Transforms are folded into what they move (a clip outline's own
// transform, a gradientTransform, an image's placement), so every element of the glyph stays
// in one coordinate system, the glyph's, and fills that cover "everywhere" are rectangles over
// the glyph's bounds. A group put on the layer beneath with a blend mode is that layer's child
// with mix-blend-mode, and the layer is isolated so that it blends with the layer alone. The
// Porter-Duff operators that SVG can draw exactly rewrite the layer beneath: Clear, Src, Dest
// and DestOver by dropping or reordering, SrcIn and DestIn with an alpha mask, SrcOut and
// DestOut with a mask of one minus the other's alpha. SrcAtop, DestAtop, Xor and Plus would
// need the sum of two layers, which SVG has no means to draw, and are drawn as SrcOver.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/color.h"
#include "text/color_glyph.h"

namespace kestrine::svg {

// The ids of the colour glyphs' definitions: "cg" and a number, unique in a document.
class PaintIds {
 public:
  std::string next() { return "cg" + std::to_string(count_++); }

 private:
  uint64_t count_ = 0;
};

// Appends to `defs` the <g> with the id `id` that paints `glyph`, and the clip paths,
// gradients and masks that it refers to, each with an id from `ids`. `foreground` is the
// colour of the text: the red, green and blue of the paint's foreground colour.
void append_color_glyph(std::string& defs, std::string_view id, const text::ColorGlyph& glyph,
                        const core::Color& foreground, PaintIds& ids);

}  // namespace kestrine::svg
