// A math list set left to right with TeX's spacing between atoms.
#pragma once

#include <vector>

#include "math/boxes.h"

namespace kestrine::math {

// The items of one list at script `level` (0 text, 1 script, 2 script-script) and `size`, as one
// box. A binary operator with no operand on one side (at the start, after an operator,
// relation, opening or punctuation, before a relation, closing or punctuation) becomes
// ordinary first; the spaces between atoms then come from their classes, the smaller ones only
// at level 0. No italic correction is added between items.
Layout assemble(std::vector<Item> items, int level, float size);

}  // namespace kestrine::math
