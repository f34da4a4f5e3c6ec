// Radicals: the root sign grown to the radicand, its rule, and an optional index.
#pragma once

#include <optional>

#include "math/boxes.h"
#include "math/faces.h"

namespace kestrine::math {

// The radicand under a root sign of `size` points, with the index (already set small) in the
// crook of the sign. The index never makes the box taller.
Layout make_radical(const MathFaces& faces, Layout radicand, std::optional<Layout> index,
                    float size, LayoutBudget& budget);

}  // namespace kestrine::math
