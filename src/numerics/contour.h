// Contour lines of a sampled field by marching squares, joined into polylines.
//
// Each cell of four samples yields up to two segments per level, chosen by which corners are
// at or above the level (a 16-case table; the two saddle cases are resolved by the cell's
// centre value). Each segment end lies on a grid edge named by an edge key, and a crossing
// point depends only on the two samples of its edge, so the two cells that share an edge put
// their ends at the same point with the same key. Stitching then follows keys from segment to
// segment without comparing coordinates.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestrine::numerics {

struct GridPoint {
  double x, y;  // column, row
};

// One segment inside one cell, with the keys of the edges its ends lie on.
struct IsoSeg {
  GridPoint first, second;
  uint64_t first_key, second_key;
};

struct PolylineRecord {
  uint32_t level;  // position of the level in the caller's list
  bool closed;     // a closed polyline does not repeat its first point
  std::vector<GridPoint> points;
};

// The segments of one level, cells visited row by row, in the order each cell emits them.
// The field must hold at least w x h values, with w and h at least 2.
std::vector<IsoSeg> iso_segments(std::span<const double> values, uint64_t w, uint64_t h,
                                 double level);

// All polylines of all levels, level by level. Validates the grid first (check_grid).
std::vector<PolylineRecord> contour_lines(std::span<const double> values, uint64_t w, uint64_t h,
                                          std::span<const double> levels);

}  // namespace kestrine::numerics
