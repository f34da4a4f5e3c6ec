#include "numerics/contour.h"

#include <cmath>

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

}  // namespace

std::vector<IsoSeg> iso_segments(std::span<const double> values, uint64_t w, uint64_t h,
                                 double level) {
  std::vector<IsoSeg> segments;
  for (uint64_t y = 0; y + 1 < h; ++y) {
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
                                          std::span<const double> levels) {
  check_grid(values.size(), w, h, "contour_lines");
  if (w < 2 || h < 2) return {};
  // Levels are independent; each is traced and stitched on its own worker, and the results
  // are joined in level order.
  std::vector<std::vector<PolylineRecord>> per_level(levels.size());
  parallel_for_each_index(levels.size(), [&](size_t k) {
    const std::vector<IsoSeg> segments = iso_segments(values, w, h, levels[k]);
    per_level[k] = stitch_polylines(segments, static_cast<uint32_t>(k));
  });
  std::vector<PolylineRecord> records;
  for (auto& level_records : per_level) {
    for (auto& record : level_records) records.push_back(std::move(record));
  }
  return records;
}

}  // namespace kestrine::numerics
