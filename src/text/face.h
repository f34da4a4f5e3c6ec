// Faces opened from font bytes with HarfBuzz, shared between calls and threads.
#pragma once

#include <hb.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>

#include "core/glyphs.h"
#include "text/cmap.h"
#include "util/limits.h"

namespace kestrine::text {

// The box that holds every glyph outline of a face, in font units.
struct GlyphBox {
  float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// A parsed face: ready for shaping, outlines, table reads and character lookups. Immutable
// once made, so any number of threads may use it at once.
class OpenedFace {
 public:
  OpenedFace(core::SharedBytes bytes, hb_face_t* face);
  ~OpenedFace();
  OpenedFace(const OpenedFace&) = delete;
  OpenedFace& operator=(const OpenedFace&) = delete;

  hb_font_t* font() const { return font_; }
  hb_face_t* face() const { return hb_font_get_face(font_); }
  unsigned upem() const { return hb_face_get_upem(face()); }
  // Whether the Unicode character map has `code`.
  bool has(char32_t code) const { return cmap_.has(code); }
  // The box of the 'head' table; nothing when it is empty or inverted.
  const std::optional<GlyphBox>& glyph_box() const { return glyph_box_; }
  // Whether the face has tables that colour glyphs are painted from.
  bool has_color() const { return has_color_; }

 private:
  core::SharedBytes bytes_;  // HarfBuzz reads them in place
  hb_font_t* font_;
  UnicodeCmap cmap_;
  std::optional<GlyphBox> glyph_box_;
  bool has_color_;
};

// The face of `font`, or null when its bytes are not an OpenType font holding a face at its
// index.
std::shared_ptr<const OpenedFace> open_face(const core::FontData& font);

// The face of `font`; throws ValueError "invalid font data" when it cannot be opened.
std::shared_ptr<const OpenedFace> require_face(const core::FontData& font);

}  // namespace kestrine::text
