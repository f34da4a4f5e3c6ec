#include "math/fraction.h"

#include <cmath>
#include <utility>

#include "math/constants.h"
#include "math/delimiters.h"

namespace kestrine::math {
namespace {

// Both parts stand this far (times the size) in from the box's sides, and the rule reaches a
// quarter of that inward, so that fractions set side by side never touch.
constexpr float kSideMargin = 0.12f;
// The gap between the parts of a binomial, which has no rule to keep them apart.
constexpr float kBinomialGap = 0.05f;

}  // namespace

Layout make_fraction(const MathFaces& faces, Layout numerator, Layout denominator,
                     FractionRule rule, float size, LayoutBudget& budget) {
  const MathFont& f = faces.primary;
  const float a = constant(f, Constant::AxisHeight, size);
  float h = 0, gu = kBinomialGap * size, gd = kBinomialGap * size;
  if (rule == FractionRule::Bar) {
    h = constant(f, Constant::FractionRuleThickness, size) / 2;
    gu = constant(f, Constant::FractionNumeratorGapMin, size);
    gd = constant(f, Constant::FractionDenominatorGapMin, size);
  }
  const float u = std::fmax(constant(f, Constant::FractionNumeratorShiftUp, size),
                            numerator.depth + gu + a + h);
  const float v = std::fmax(constant(f, Constant::FractionDenominatorShiftDown, size),
                            denominator.height + gd - a + h);
  const float w = std::fmax(numerator.width, denominator.width);
  const float p = kSideMargin * size;

  Layout box;
  box.width = w + 2 * p;
  box.height = u + numerator.height;
  box.depth = v + denominator.depth;
  const float numerator_x = (w - numerator.width) / 2 + p;
  const float denominator_x = (w - denominator.width) / 2 + p;
  place(box.draws, std::move(numerator), numerator_x, -u);
  place(box.draws, std::move(denominator), denominator_x, v);
  if (rule == FractionRule::Bar) {
    box.draws.push_back(fill(rect_path(p / 4, -h - a, w + 2 * p - p / 4, h - a), budget));
  }
  return box;
}

Layout make_binomial(const MathFaces& faces, Layout upper, Layout lower, float size,
                     LayoutBudget& budget) {
  Layout stack =
      make_fraction(faces, std::move(upper), std::move(lower), FractionRule::None, size, budget);
  return make_delim(faces, std::move(stack), U'(', U')', size, budget);
}

}  // namespace kestrine::math
