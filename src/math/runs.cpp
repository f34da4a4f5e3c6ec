#include "math/runs.h"

#include <cmath>
#include <utility>

#include "math/glyph_box.h"
#include "text/shape.h"
#include "text/vmetrics.h"

namespace kestrine::math {

Layout glyph_runs_box(std::vector<core::GlyphRun> runs) {
  Layout box;
  double width = 0;
  for (auto& run : runs) {
    width += text::advance_sum(run);
    const text::VMetrics metrics = text::font_vmetrics(run.font, run.size);
    box.height = std::fmax(box.height, metrics.ascent);
    box.depth = std::fmax(box.depth, metrics.descent);
    box.draws.push_back(Draw{GlyphDraw{std::move(run), 0, 0}, std::nullopt});
  }
  box.width = static_cast<float>(width);
  return box;
}

Layout text_run(const MathFaces& faces, std::string_view text, float size) {
  std::vector<core::GlyphRun> runs;
  runs.push_back(text::shape_text(text_face(faces.context), text, size));
  return glyph_runs_box(std::move(runs));
}

Layout upright_run(const MathFaces& faces, std::u32string_view text, float size) {
  Hbuild row;
  for (char32_t c : text) row.append(styled_glyph_box(faces, c, MathStyle::Roman, size));
  return row.finish();
}

}  // namespace kestrine::math
