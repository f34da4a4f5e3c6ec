/*
 * Builds a root: a variant of the radical sign tall enough for the radicand, a rule over the
 * radicand, and the radicand after the sign. A width k before the sign is reserved for the index,
 * which is raised into the crook; all sizes come from the primary math font's constants.
 */
#include "math/radical.h"

#include <cmath>
#include <utility>

#include "math/constants.h"
#include "math/glyph_box.h"

namespace kestrine::math {
namespace {

constexpr char32_t kRadicalSign = 0x221A;

}  // namespace

Layout make_radical(const MathFaces& faces, Layout radicand, std::optional<Layout> index,
                    float size, LayoutBudget& budget) {
  const MathFont& f = faces.primary;
  const float gap = constant(f, Constant::RadicalVerticalGap, size);
  const float t = constant(f, Constant::RadicalRuleThickness, size);
  const float e = constant(f, Constant::RadicalExtraAscender, size);
  const float kern_before = constant(f, Constant::RadicalKernBeforeDegree, size);
  const float kern_after = constant(f, Constant::RadicalKernAfterDegree, size);

  const FaceGlyph sign = math_face_glyph(faces, kRadicalSign);
  const MathFont* face = sign.face;
  const float s = face->scale(size);
  const uint32_t variant =
      face->vertical_variant(sign.glyph, size, radicand.height + radicand.depth + gap + t);
  const GlyphBounds bounds = face->bbox(variant).value_or(GlyphBounds{});
  const float y_min = bounds.y_min * s, y_max = bounds.y_max * s;
  const float advance = face->advance(variant, size);

  // The index and both kerns reserve width before the sign, never negative; with no index, nothing
  // is reserved.
  const float k = index ? std::fmax(index->width + kern_before + kern_after, 0.0f) : 0.0f;
  const float top = radicand.height + gap + t;  // the rule's top above the baseline

  Layout box;
  box.width = k + advance + radicand.width;
  box.height = top + e;
  // The depth covers the part of the sign's bounds that reaches below the rule's top farther than
  // the radicand does.
  box.depth = std::fmax(radicand.depth, (y_max - y_min) - top);
  // The sign's top meets the rule's top.
  box.draws.push_back(fill(face->outline_path(variant, k, y_max - top, s), budget));
  box.draws.push_back(fill(rect_path(k + advance, -top, k + advance + radicand.width,
                                     -(radicand.height + gap)),
                           budget));
  place(box.draws, std::move(radicand), k + advance, 0);
  if (index) {
    const float x = std::fmax(k - std::fmax(kern_after, 0.0f) - index->width, 0.0f);
    // The index's bottom sits at the font's raise fraction of the rule's top, so its depth lifts
    // it by that much.
    const float y = -(radical_degree_raise(f) * top + index->depth);
    place(box.draws, std::move(*index), x, y);
  }
  return box;
}

}  // namespace kestrine::math
