#include "math/runs.h"

#include <hb.h>

#include <cmath>
#include <utility>

#include "math/glyph_box.h"
#include "text/fallback_split.h"
#include "text/shape.h"
#include "text/vmetrics.h"

namespace kestrine::math {
namespace {

// The shaper's buffer holds an information and a position record per glyph, and a second
// information record when it writes its output apart; the run made from it holds a glyph
// record per glyph; a text ordinarily shapes to no more glyphs than it has bytes.
constexpr double kShapingBytesPerByte =
    2 * sizeof(hb_glyph_info_t) + sizeof(hb_glyph_position_t) + sizeof(core::PositionedGlyph);

}  // namespace

double shaping_bytes(std::string_view text) {
  return static_cast<double>(text.size()) * kShapingBytesPerByte;
}

Layout glyph_runs_box(std::vector<core::GlyphRun> runs, LayoutBudget& budget) {
  Layout box;
  double width = 0;
  for (auto& run : runs) {
    width += text::advance_sum(run);
    const text::VMetrics metrics = text::font_vmetrics(run.font, run.size);
    box.height = std::fmax(box.height, metrics.ascent);
    box.depth = std::fmax(box.depth, metrics.descent);
    box.draws.push_back(glyph_draw(std::move(run), 0, 0, budget));
  }
  box.width = static_cast<float>(width);
  return box;
}

Layout text_run(const MathFaces& faces, std::string_view text, float size, LayoutBudget& budget) {
  return shaped_box(text, budget,
                    [&] { return text::shape_line(text_face(faces.context), text, size); });
}

Layout upright_run(const MathFaces& faces, std::u32string_view text, float size,
                   LayoutBudget& budget) {
  Hbuild row;
  for (char32_t c : text) row.append(styled_glyph_box(faces, c, MathStyle::Roman, size, budget));
  return row.finish();
}

}  // namespace kestrine::math
