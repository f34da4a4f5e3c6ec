#include "numerics/contour.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "numerics/grid.h"
#include "numerics/stitch.h"
#include "util/thread_pool.h"

namespace kestrine::numerics {
namespace {

enum class Side { top, left, right, bottom };

// The four samples of one cell ("top" is the lower row index) and the level being traced.
struct Cell {
  uint64_t x, y, w;
  double a, b, c, d;  // top-left, top-right, bottom-right, bottom-left
  double level;

  // How far from p toward q the level crosses; the middle when the two are equal.
  double fraction(double p, double q) const {
    const double span = q - p;
    return span == 0.0 ? 0.5 : (level - p) / span;
  }

  uint64_t key(Side side) const {
    const uint64_t node = y * w + x;
    switch (side) {
      case Side::top: return 2 * node;
      case Side::left: return 2 * node + 1;
      case Side::right: return 2 * (node + 1) + 1;
      case Side::bottom: return 2 * (node + w);
    }
    return 0;
  }

  GridPoint point(Side side) const {
    const double fx = static_cast<double>(x);
    const double fy = static_cast<double>(y);
    switch (side) {
      case Side::top: return {fx + fraction(a, b), fy};
      case Side::left: return {fx, fy + fraction(a, d)};
      case Side::right: return {fx + 1.0, fy + fraction(b, c)};
      case Side::bottom: return {fx + fraction(d, c), fy + 1.0};
    }
    return {};
  }

  IsoSeg segment(Side from, Side to) const {
    return IsoSeg{point(from), point(to), key(from), key(to)};
  }
};

// Appends the segments of one cell for its corner case (8a + 4b + 2c + d, a set bit meaning
// at or above the level).
void emit_case(const Cell& cell, unsigned corner_case, std::vector<IsoSeg>& out) {
  using enum Side;
  switch (corner_case) {
    case 1: case 14: out.push_back(cell.segment(bottom, left)); break;
    case 2: case 13: out.push_back(cell.segment(right, bottom)); break;
    case 3: case 12: out.push_back(cell.segment(right, left)); break;
    case 4: case 11: out.push_back(cell.segment(top, right)); break;
    case 6: case 9: out.push_back(cell.segment(top, bottom)); break;
    case 7: case 8: out.push_back(cell.segment(top, left)); break;
    case 5: case 10: {
      // Saddle: the centre decides which pair of opposite corners is joined. When the
      // corners on the centre's side are b and d, a and c are cut off, and the reverse.
      const bool centre_above = (cell.a + cell.b + cell.c + cell.d) / 4.0 >= cell.level;
      const bool b_d_above = corner_case == 5;
      if (centre_above == b_d_above) {
        out.push_back(cell.segment(left, top));
        out.push_back(cell.segment(right, bottom));
      } else {
        out.push_back(cell.segment(top, right));
        out.push_back(cell.segment(bottom, left));
      }
      break;
    }
    default: break;
  }
}

// A row of cells yields at most two segments per cell. Making room for a whole row before
// visiting it lets the budget be charged before the vector grows rather than after.
void make_room_for_row(std::vector<IsoSeg>& segments, uint64_t w, MemoryBudget& budget) {
  const size_t needed = segments.size() + 2 * (w - 1);
  if (needed <= segments.capacity()) return;
  const size_t grown = std::max(needed, 2 * segments.capacity());
  budget.charge(static_cast<double>(grown - segments.capacity()) * sizeof(IsoSeg));
  segments.reserve(grown);
}

// What the lines of one level hold natively (their points, and their records both in the
// level's list and in the joined one) and what the caller will spend on them.
double lines_bytes(const std::vector<PolylineRecord>& lines, const LineCosts& caller) {
  double bytes = static_cast<double>(lines.size()) * (2 * sizeof(PolylineRecord) + caller.per_line);
  for (const auto& line : lines) {
    bytes += static_cast<double>(line.points.capacity()) * sizeof(GridPoint) +
             static_cast<double>(line.points.size()) * caller.per_point;
  }
  return bytes;
}

// One level traced and stitched. Its lines are charged once they exist: they hold no more than
// the segments and the index already charged for making them, so memory never runs past the
// budget by more than that.
std::vector<PolylineRecord> level_lines(std::span<const double> values, uint64_t w, uint64_t h,
                                        double level, uint32_t index, const LineCosts& caller,
                                        MemoryBudget& budget) {
  const std::vector<IsoSeg> segments = iso_segments(values, w, h, level, budget);
  const double scratch = stitch_scratch_bytes(segments.size());
  budget.charge(scratch);
  std::vector<PolylineRecord> lines = stitch_polylines(segments, index);
  budget.charge(lines_bytes(lines, caller));
  budget.refund(scratch + static_cast<double>(segments.capacity()) * sizeof(IsoSeg));
  return lines;
}

}  // namespace

std::vector<IsoSeg> iso_segments(std::span<const double> values, uint64_t w, uint64_t h,
                                 double level, MemoryBudget& budget) {
  std::vector<IsoSeg> segments;
  for (uint64_t y = 0; y + 1 < h; ++y) {
    make_room_for_row(segments, w, budget);
    const double* top = values.data() + y * w;
    const double* bottom = top + w;
    for (uint64_t x = 0; x + 1 < w; ++x) {
      const Cell cell{x, y, w, top[x], top[x + 1], bottom[x + 1], bottom[x], level};
      const unsigned corner_case = (cell.a >= level ? 8u : 0u) | (cell.b >= level ? 4u : 0u) |
                                   (cell.c >= level ? 2u : 0u) | (cell.d >= level ? 1u : 0u);
      // Cases 0 and 15 yield nothing whatever the corners hold, so most cells skip the
      // finiteness test; a cell with a non-finite corner yields nothing either.
      if (corner_case == 0 || corner_case == 15) continue;
      if (!(std::isfinite(cell.a) && std::isfinite(cell.b) && std::isfinite(cell.c) &&
            std::isfinite(cell.d))) {
        continue;
      }
      emit_case(cell, corner_case, segments);
    }
  }
  return segments;
}

std::vector<PolylineRecord> contour_lines(std::span<const double> values, uint64_t w, uint64_t h,
                                          std::span<const double> levels,
                                          const LineCosts& caller) {
  check_grid(values.size(), w, h, "contour_lines");
  if (w < 2 || h < 2) return {};
  MemoryBudget budget({"contour_lines",
                       "the lines of " + std::to_string(levels.size()) + " levels on a " +
                           std::to_string(w) + " x " + std::to_string(h) + " grid",
                       "reduce the number of levels"});
  // Levels are independent; each is traced and stitched on its own worker, and the results
  // are joined in level order.
  std::vector<std::vector<PolylineRecord>> per_level(levels.size());
  parallel_for_each_index(levels.size(), [&](size_t k) {
    per_level[k] = level_lines(values, w, h, levels[k], static_cast<uint32_t>(k), caller, budget);
  });
  size_t count = 0;
  for (const auto& level_records : per_level) count += level_records.size();
  std::vector<PolylineRecord> records;
  records.reserve(count);
  for (auto& level_records : per_level) {
    for (auto& record : level_records) records.push_back(std::move(record));
  }
  return records;
}

}  // namespace kestrine::numerics
