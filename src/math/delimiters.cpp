/*
 * Builds operator and delimiter layouts from math glyphs, with their ink centred on the math axis.
 * op_glyph can choose a larger vertical variant for display mode, stretchy_delim chooses a variant
 * for a target height, and make_delim wraps a layout between two delimiters sized to cover it
 * around the axis. All three go through centred_on_axis.
 */
#include "math/delimiters.h"

#include <cmath>
#include <utility>

#include "math/constants.h"
#include "math/glyph_box.h"

namespace kestrine::math {
namespace {

// The gap between a delimiter and its content, times the size.
constexpr float kDelimiterGap = 0.05f;

// `drawn` (`base` itself or one of its size variants) with its ink centred on the axis,
// `axis` points above the baseline.
Layout centred_on_axis(const FaceGlyph& base, uint32_t drawn, char32_t code, float size,
                       float axis, LayoutBudget& budget) {
  const MathFont& face = *base.face;
  const float s = face.scale(size);
  const GlyphBounds bounds = face.bbox(drawn).value_or(GlyphBounds{});
  const float y_min = bounds.y_min * s, y_max = bounds.y_max * s;
  // dy moves the ink down so that its centre lands on the axis: ink from -2 to 10 with the axis at
  // 3 gives dy = 1, height 9 and depth 3.
  const float dy = (y_min + y_max) / 2 - axis;
  Layout box;
  box.width = face.advance(drawn, size);
  box.height = std::fmax(y_max - dy, 0.0f);
  box.depth = std::fmax(dy - y_min, 0.0f);
  // The base glyph is drawn as a run that carries its code; any variant is drawn as a filled
  // outline.
  if (drawn == base.glyph) {
    box.draws.push_back(
        glyph_draw(single_glyph_run(face.data(), drawn, code, box.width, size), 0, dy, budget));
  } else {
    box.draws.push_back(fill(face.outline_path(drawn, 0, dy, s), budget));
  }
  return box;
}

}  // namespace

Layout op_glyph(const MathFaces& faces, char32_t code, bool display, float size,
                LayoutBudget& budget) {
  const FaceGlyph base = math_face_glyph(faces, code);
  uint32_t drawn = base.glyph;
  if (display) {
    const float min_height = constant(faces.primary, Constant::DisplayOperatorMinHeight, size);
    drawn = base.face->vertical_variant(base.glyph, size, min_height);
  }
  const float axis = constant(faces.primary, Constant::AxisHeight, size);
  Layout box = centred_on_axis(base, drawn, code, size, axis, budget);
  box.italic = base.face->italic(drawn, size);
  // A variant gets no glyph references, so only an unchanged glyph is reported as the box's first
  // and last glyph.
  if (drawn == base.glyph) {
    const GlyphRef ref{base.face == &faces.primary, drawn, size};
    box.first_glyph = ref;
    box.last_glyph = ref;
  }
  return box;
}

Layout stretchy_delim(const MathFaces& faces, char32_t code, float size, float target,
                      float axis, LayoutBudget& budget) {
  const FaceGlyph base = math_face_glyph(faces, code);
  const uint32_t drawn = base.face->vertical_variant(base.glyph, size, target);
  return centred_on_axis(base, drawn, code, size, axis, budget);
}

Layout make_delim(const MathFaces& faces, Layout inner, char32_t left, char32_t right,
                  float size, LayoutBudget& budget) {
  const float a = constant(faces.primary, Constant::AxisHeight, size);
  // Centred on the axis, the delimiter must reach both the content's top and its bottom: height
  // 10, depth 2 and axis 3 give 2 * 7 = 14.
  const float target = 2 * fmax3(inner.height - a, inner.depth + a, 0.0f);
  const float gap = kDelimiterGap * size;
  Layout box;
  box.first_glyph = inner.first_glyph;
  box.last_glyph = inner.last_glyph;
  box.italic = inner.italic;
  box.height = std::fmax(inner.height, 0.0f);
  box.depth = std::fmax(inner.depth, 0.0f);
  const auto take_metrics = [&](const Layout& delimiter) {
    box.height = std::fmax(box.height, delimiter.height);
    box.depth = std::fmax(box.depth, delimiter.depth);
  };
  float x = 0;
  if (left != kNoDelimiter) {
    Layout l = stretchy_delim(faces, left, size, target, a, budget);
    take_metrics(l);
    x = l.width + gap;
    place(box.draws, std::move(l), 0, 0);
    // The box now starts with the delimiter, so the content's first glyph is no longer at its
    // edge.
    box.first_glyph = GlyphRef{};
  }
  // Read before the move, since inner is left moved-from.
  const float inner_width = inner.width;
  place(box.draws, std::move(inner), x, 0);
  x += inner_width;
  if (right != kNoDelimiter) {
    Layout r = stretchy_delim(faces, right, size, target, a, budget);
    take_metrics(r);
    x += gap;
    const float right_width = r.width;
    place(box.draws, std::move(r), x, 0);
    x += right_width;
    // The right delimiter now ends the box, so the content's last glyph and italic correction no
    // longer apply.
    box.last_glyph = GlyphRef{};
    box.italic = 0;
  }
  box.width = x;
  return box;
}

}  // namespace kestrine::math
