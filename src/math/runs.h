// Boxes of whole strings: text shaped as text, and words set letter by letter in roman.
#pragma once

#include <string_view>
#include <vector>

#include "core/scene.h"
#include "math/boxes.h"
#include "math/faces.h"

namespace kestrine::math {

// One glyph draw per run at the box origin: the width is the sum of all advances, the height
// and depth the largest ascent and descent of the runs' faces (at least 0).
Layout glyph_runs_box(std::vector<core::GlyphRun> runs, LayoutBudget& budget);

// What shaping `text` holds at its peak: the shaper's buffers and the glyphs of its runs.
double shaping_bytes(std::string_view text);

// The box of the runs shape() returns for `text`. Shaping's peak is charged to `budget` before
// it runs and refunded once the shaper has let its buffers go; the runs are charged as draws.
template <class Shape>
Layout shaped_box(std::string_view text, LayoutBudget& budget, Shape&& shape) {
  const double peak = shaping_bytes(text);
  budget.charge(peak);
  std::vector<core::GlyphRun> runs = shape();
  budget.refund(peak);
  return glyph_runs_box(std::move(runs), budget);
}

// `text` shaped with the body face of the selector alone: what \text draws.
Layout text_run(const MathFaces& faces, std::string_view text, float size, LayoutBudget& budget);

// Each character's roman glyph box set at the pen, with no kerning or italic correction between
// them: function names, operator names and the letters of unknown commands.
Layout upright_run(const MathFaces& faces, std::u32string_view text, float size,
                   LayoutBudget& budget);

}  // namespace kestrine::math
