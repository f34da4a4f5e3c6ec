// Accents drawn as strokes over their base: no font has to supply them, so every base gets one
// in both font sets, sized to the base.
#pragma once

#include <cstdint>

#include "math/boxes.h"

namespace kestrine::math {

enum class AccentShape : uint8_t {
  Hat, Check, Arrow, Tilde, Breve, Acute, Grave, Dot, DoubleDot, Bar
};

// `base` of a list of `size` points with the accent above it; a wide accent spans the base.
Layout make_accent(Layout base, AccentShape shape, bool wide, float size, LayoutBudget& budget);

}  // namespace kestrine::math
