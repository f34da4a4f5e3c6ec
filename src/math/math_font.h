// One face as the math typesetter reads it: character map, advances, glyph boxes, outlines and
// the OpenType MATH table (italics correction, kerning, size variants, constants), all through
// HarfBuzz. Lengths come back in points for a size; a face without the data answers 0 (or the
// glyph it was given, for variants).
#pragma once

#include <hb-ot.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "core/path.h"
#include "core/scene.h"
#include "text/face.h"

namespace kestrine::math {

// A glyph's box in font units, y up.
struct GlyphBounds {
  float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// The four corners of a glyph's math kerning, in the order of the MATH table's records.
enum class KernCorner : uint8_t { TopRight = 0, TopLeft = 1, BottomRight = 2, BottomLeft = 3 };

class MathFont {
 public:
  // The face of `font` (opened once per process and shared), or nothing when its bytes are not
  // a font.
  static std::optional<MathFont> open(const core::FontData& font);

  const core::FontData& data() const { return data_; }
  // Points per font unit at `size`.
  float scale(float size) const { return size / units_per_em_; }

  // The glyph of `code` in the Unicode character map; glyph 0 counts as none.
  std::optional<uint32_t> glyph(char32_t code) const;
  float advance(uint32_t glyph, float size) const;
  // The MATH italics correction.
  float italic(uint32_t glyph, float size) const;
  // The kern at `corner` for a script whose reference point is `height` points above the
  // baseline: the entry of the first correction height above `height`, else the last.
  float math_kern(uint32_t glyph, KernCorner corner, float height, float size) const;
  // The first vertical size variant at least `target` points tall, else the largest; `glyph`
  // itself when it has none. Assemblies of parts are not used.
  uint32_t vertical_variant(uint32_t glyph, float size, float target) const;
  // Nothing for a glyph without ink.
  std::optional<GlyphBounds> bbox(uint32_t glyph) const;
  // The outline with its origin at (ox, oy) points, `scale` points per unit, flipped y-down.
  core::Path outline_path(uint32_t glyph, double ox, double oy, double scale) const;

  bool has_math_table() const { return has_math_; }
  // A MATH constant in points at `size`, or the percentage itself for the three percent
  // constants; 0 without a MATH table.
  float constant(hb_ot_math_constant_t name, float size) const;

 private:
  MathFont(std::shared_ptr<const text::OpenedFace> face, core::FontData data);

  std::shared_ptr<const text::OpenedFace> face_;
  core::FontData data_;
  float units_per_em_ = 1000;
  unsigned glyph_count_ = 0;
  bool has_math_ = false;
};

}  // namespace kestrine::math
