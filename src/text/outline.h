// Glyph outlines read through HarfBuzz's draw callbacks (unhinted, default instance).
//
// HarfBuzz is C code that no exception may cross, yet storing a segment can run out of memory.
// So each callback catches whatever its sink throws, keeps it and ignores the rest of the
// outline, and draw_outline throws it again once HarfBuzz has returned.
#pragma once

#include <hb.h>

#include "core/path.h"

namespace kestrine::text {

// Receives the segments of an outline, in font units with y up.
class OutlineSink {
 public:
  virtual void move_to(float x, float y) = 0;
  virtual void line_to(float x, float y) = 0;
  virtual void quadratic_to(float cx, float cy, float x, float y) = 0;
  virtual void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
  virtual void close_path() = 0;

 protected:
  ~OutlineSink() = default;
};

// Hands every segment of `glyph`'s outline in `font` to `sink`, in order; rethrows, after
// HarfBuzz returns, the first exception a sink call threw.
void draw_outline(hb_font_t* font, hb_codepoint_t glyph, OutlineSink& sink);

// The outline of `glyph` in `font` as a path, in font units with y up; empty for a glyph
// without one.
core::Path glyph_path(hb_font_t* font, hb_codepoint_t glyph);

}  // namespace kestrine::text
