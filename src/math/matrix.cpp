#include "math/matrix.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "math/constants.h"

namespace kestrine::math {
namespace {

// Gaps, times the size: between columns, between rows, and on the left and right of the block.
constexpr float kColumnGap = 0.6f;
constexpr float kRowGap = 0.35f;
constexpr float kOuterMargin = 0.16f;

}  // namespace

Layout make_matrix(const MathFaces& faces, std::vector<std::vector<Layout>> rows,
                   CellAlign align, float size) {
  size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  if (rows.empty() || columns == 0) return Layout{};

  std::vector<float> column_width(columns, 0.0f);
  std::vector<float> row_height(rows.size(), 0.0f), row_depth(rows.size(), 0.0f);
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = 0; j < rows[i].size(); ++j) {
      const Layout& cell = rows[i][j];
      column_width[j] = std::fmax(column_width[j], cell.width);
      row_height[i] = std::fmax(row_height[i], cell.height);
      row_depth[i] = std::fmax(row_depth[i], cell.depth);
    }
  }
  const float column_gap = kColumnGap * size, row_gap = kRowGap * size;
  const float margin = kOuterMargin * size;
  // Sums over rows and columns, and the pens below, are kept in double precision so that a
  // large block does not drift; each length is rounded once.
  double width = 2 * margin + static_cast<float>(columns - 1) * column_gap;
  for (float w : column_width) width += w;
  double stack = static_cast<float>(rows.size() - 1) * row_gap;
  for (float h : row_height) stack += h;
  for (float d : row_depth) stack += d;
  const float half = static_cast<float>(stack / 2);
  const float a = constant(faces.primary, Constant::AxisHeight, size);

  Layout box;
  box.width = static_cast<float>(width);
  box.height = a + half;
  box.depth = std::fmax(half - a, 0.0f);
  double top = -(half + a);
  for (size_t i = 0; i < rows.size(); ++i) {
    const double baseline = top + row_height[i];
    double x = margin;
    for (size_t j = 0; j < rows[i].size(); ++j) {
      Layout& cell = rows[i][j];
      const double cell_x = align == CellAlign::Left ? x : x + (column_width[j] - cell.width) / 2;
      place(box.draws, std::move(cell), cell_x, baseline);
      x += column_width[j] + column_gap;
    }
    top = baseline + row_depth[i] + row_gap;
  }
  return box;
}

}  // namespace kestrine::math
