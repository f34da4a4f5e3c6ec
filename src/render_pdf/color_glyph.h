// Colour glyphs in PDF: the paint of a glyph (text/color_glyph.h) becomes a form of the
// document, an isolated transparency group in font units with y up, that the page draws
// wherever the glyph stands; drawn once with the text's opacity, that opacity reaches the whole
// glyph once rather than each of its layers.
//
// Transforms and clips are q ... Q pairs (clips nonzero), a solid fills the glyph's box within
// the clips, gradients are shadings (render_pdf/shading.h) and images are image objects with
// their alpha as a soft mask. A group is a form of its own put onto the layer beneath it, and so
// is a clip that holds such a group (its layer is then put on through the clip, so that the
// group's backdrop is what was painted within the clip, as in the raster): the blend modes
// through /BM; the Porter-Duff operators that take each layer whole or masked by the other's
// alpha (Clear, Src, Dest, SrcOver, DestOver, SrcIn, DestIn, SrcOut, DestOut) exactly, with the
// layer beneath made a form of its own where the operator needs it apart, as a soft mask or
// drawn through one. SrcAtop, DestAtop, Xor and Plus add the two layers up, which PDF
// compositing cannot, and are drawn as SrcOver.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

#include "render_pdf/document.h"
#include "render_pdf/paint.h"

namespace kestrine::pdf {

// The forms of a document's colour glyphs, each made on first use.
class ColorGlyphForms {
 public:
  explicit ColorGlyphForms(Document& document) : document_(document) {}

  // The form that paints glyph `glyph` of the document's font `font` in colour, with
  // `foreground` as the text's colour; nothing when the glyph has no colour paint and is drawn
  // as its outline.
  std::optional<uint32_t> form(uint32_t font, uint16_t glyph, Rgb foreground);

 private:
  Document& document_;
  std::map<std::tuple<uint32_t, uint16_t, Rgb>, std::optional<uint32_t>> forms_;
};

}  // namespace kestrine::pdf
