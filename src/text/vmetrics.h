// Vertical metrics of a face: ascent, descent, line gap, underline and strikeout.
#pragma once

#include <cstddef>

#include "core/glyphs.h"

namespace kestrine::text {

// Scaled to a size, in points, y down: ascent above the baseline and descent below it are both
// positive; a positive underline offset is below the baseline, a negative strikeout offset
// above it.
struct VMetrics {
  float ascent = 0;
  float descent = 0;
  float line_gap = 0;
  float underline_offset = 0;
  float underline_thickness = 0;
  float strikeout_offset = 0;
  float strikeout_thickness = 0;
};

// A face's own values in font units.
struct RawVMetrics {
  float units_per_em = 0;
  float ascender = 0;
  float descender = 0;
  float line_gap = 0;
  float underline_position = 0;
  float underline_thickness = 0;
  float strikeout_position = 0;
  float strikeout_thickness = 0;
};

// The metrics of `font` at `size` points per em, computed once per font buffer while it stays
// in the process-wide cache. Throws ValueError "invalid font data" when the bytes are not a
// font.
VMetrics font_vmetrics(const core::FontData& font, float size);

// How many faces the cache holds (for checks of its bound).
size_t raw_vmetrics_cache_size();

}  // namespace kestrine::text
