// The colour glyphs of one SVG document: which faces paint in colour, and the definition of
// each colour glyph that its text uses, written once and drawn wherever the glyph stands.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "core/color.h"
#include "core/glyphs.h"
#include "render_svg/color_glyph.h"
#include "text/face.h"

namespace kestrine::svg {

class ColorGlyphTable {
 public:
  // The face of `font` when it has colour tables; null when it has none or cannot be opened,
  // and its runs are then written as text alone, as before there were colour glyphs.
  const text::OpenedFace* color_face(const core::FontData& font);

  // The id of the definition that paints `glyph` of `face`, the face of `font`, for text of
  // colour `foreground`, appended to `defs` when it is first asked for; null when the glyph
  // has no colour paint.
  const std::string* paint_id(const core::FontData& font, const text::OpenedFace& face,
                              uint16_t glyph, const core::Color& foreground, std::string& defs);

 private:
  // Keyed by the identity of the font bytes, which the scene keeps alive through the export.
  using FaceKey = std::pair<const void*, uint32_t>;
  // The face, the glyph, and the red, green and blue of the foreground.
  using PaintKey = std::tuple<const void*, uint32_t, uint16_t, uint8_t, uint8_t, uint8_t>;

  std::map<FaceKey, std::shared_ptr<const text::OpenedFace>> faces_;
  std::map<PaintKey, std::optional<std::string>> paints_;
  PaintIds ids_;
};

}  // namespace kestrine::svg
