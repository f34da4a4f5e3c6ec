// Fractions and binomials: a numerator and a denominator stacked about the math axis.
#pragma once

#include "math/boxes.h"
#include "math/faces.h"

namespace kestrine::math {

enum class FractionRule : uint8_t { Bar, None };

// The numerator over the denominator (both already set one level down), for a list of `size`
// points. A bar fraction draws its rule on the axis; a fraction without rule is what a binomial
// puts in parentheses.
Layout make_fraction(const MathFaces& faces, Layout numerator, Layout denominator,
                     FractionRule rule, float size, LayoutBudget& budget);

// The binomial coefficient: a fraction without rule in parentheses.
Layout make_binomial(const MathFaces& faces, Layout upper, Layout lower, float size,
                     LayoutBudget& budget);

}  // namespace kestrine::math
