// Matrices and case lists: rows of cells in columns, the block centred on the math axis.
#pragma once

#include <vector>

#include "math/boxes.h"
#include "math/faces.h"

namespace kestrine::math {

enum class CellAlign : uint8_t { Center, Left };

// The rows of cells (each already assembled) of a list of `size` points; rows may hold fewer
// cells than others. Empty when there is no row or no column.
Layout make_matrix(const MathFaces& faces, std::vector<std::vector<Layout>> rows,
                   CellAlign align, float size);

}  // namespace kestrine::math
