// Contour lines of a sampled field by marching squares, joined into polylines.
//
// Each cell of four samples yields up to two segments per level, chosen by which corners are
// at or above the level (a 16-case table; the two saddle cases are resolved by the cell's
// centre value). Each segment end lies on a grid edge named by an edge key, and a crossing
// point depends only on the two samples of its edge, so the two cells that share an edge put
// their ends at the same point with the same key. Stitching then follows keys from segment to
// segment without comparing coordinates.
//
// How many lines a field yields shows only while they are traced, so contour_lines charges a
// MemoryBudget as it goes: each level its segments before they are stored, its stitching index
// before it is built, and its lines, with what the caller will spend on them, once they exist.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "util/alloc_guard.h"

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

// What the caller spends on each point and on each polyline once the lines are returned.
struct LineCosts {
  double per_point;
  double per_line;
};

// The segments of one level, cells visited row by row, in the order each cell emits them. The
// field must hold at least w x h values, with w and h at least 2. The vector's capacity is
// charged to `budget` before it is allocated.
std::vector<IsoSeg> iso_segments(std::span<const double> values, uint64_t w, uint64_t h,
                                 double level, MemoryBudget& budget);

// All polylines of all levels, level by level. Validates the grid first (check_grid). Throws
// MemoryLimit as soon as the lines, with the `caller` costs, outgrow the memory available.
std::vector<PolylineRecord> contour_lines(std::span<const double> values, uint64_t w, uint64_t h,
                                          std::span<const double> levels,
                                          const LineCosts& caller);

}  // namespace kestrine::numerics
