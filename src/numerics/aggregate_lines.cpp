#include "numerics/aggregate_lines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace kestrine::numerics {
namespace {

constexpr size_t kBlockPoints = 512;
// A count cell of a worker's private grid holds the share's count in its low half and, in its
// high half, the tag of the last line that counted there, so that a line counts once per cell
// without a second array. The tags of one share's lines must fit in the high half.
constexpr uint64_t kCountMask = 0xFFFFFFFFu;
constexpr uint64_t kMaxLinesPerShare = kCountMask;

struct Vertex {
  double x;
  double y;
};

// A value mapped to grid units along its axis: 0 at lo, `bins` at hi; NaN outside the scale's
// domain.
void to_grid_units(double* values, size_t count, const GridAxis& axis) {
  if (axis.transform) axis.transform(values, count);
  const double scale = static_cast<double>(axis.bins) / axis.span;
  for (size_t k = 0; k < count; ++k) values[k] = (values[k] - axis.lo) * scale;
}

// Clips the segment to [0, width] x [0, height] (Liang and Barsky); false when nothing is left.
bool clip_segment(Vertex& a, Vertex& b, double width, double height) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
  double t0 = 0;
  double t1 = 1;
  // Keeps the part where p * t <= q.
  auto within = [&](double p, double q) {
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
    return true;
  };
  if (!within(-dx, a.x) || !within(dx, width - a.x) || !within(-dy, a.y) ||
      !within(dy, height - a.y)) {
    return false;
  }
  const Vertex start = a;
  if (t0 > 0) a = {start.x + t0 * dx, start.y + t0 * dy};
  if (t1 < 1) b = {start.x + t1 * dx, start.y + t1 * dy};
  return true;
}

int64_t cell_index(double v, size_t cells) {
  return std::clamp<int64_t>(static_cast<int64_t>(std::max(v, 0.0)), 0,
                             static_cast<int64_t>(cells) - 1);
}

// Every cell a clipped segment passes through, in order (Amanatides and Woo): each step crosses
// the nearer of the next column and row boundaries, and the walk takes exactly as many steps as
// the end lies columns and rows away, so it always ends in the end's cell.
template <class Visit>
void walk_cells(Vertex a, Vertex b, size_t width, size_t height, Visit&& visit) {
  int64_t ix = cell_index(a.x, width);
  int64_t iy = cell_index(a.y, height);
  const int64_t ex = cell_index(b.x, width);
  const int64_t ey = cell_index(b.y, height);
  visit(ix, iy);
  int64_t columns = std::abs(ex - ix);
  int64_t rows = std::abs(ey - iy);
  const int64_t sx = ex > ix ? 1 : -1;
  const int64_t sy = ey > iy ? 1 : -1;
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  constexpr double kNever = std::numeric_limits<double>::infinity();
  double next_x = columns > 0 ? (static_cast<double>(sx > 0 ? ix + 1 : ix) - a.x) / dx : kNever;
  double next_y = rows > 0 ? (static_cast<double>(sy > 0 ? iy + 1 : iy) - a.y) / dy : kNever;
  const double step_x = columns > 0 ? static_cast<double>(sx) / dx : kNever;
  const double step_y = rows > 0 ? static_cast<double>(sy) / dy : kNever;
  while (columns + rows > 0) {
    if (rows == 0 || (columns > 0 && next_x < next_y)) {
      ix += sx;
      next_x += step_x;
      --columns;
    } else {
      iy += sy;
      next_y += step_y;
      --rows;
    }
    visit(ix, iy);
  }
}

// The pixels an anti-aliased pen of one cell's width lays along a clipped segment, with their
// coverage (Wu): at each column (or row, for a steep segment) the two cells the centre line
// falls between share the weight by distance.
template <class Plot>
void walk_weights(Vertex a, Vertex b, size_t width, size_t height, Plot&& plot) {
  // Cell centres at whole coordinates.
  a = {a.x - 0.5, a.y - 0.5};
  b = {b.x - 0.5, b.y - 0.5};
  const bool steep = std::abs(b.y - a.y) > std::abs(b.x - a.x);
  if (steep) {
    std::swap(a.x, a.y);
    std::swap(b.x, b.y);
  }
  if (a.x > b.x) std::swap(a, b);
  const double dx = b.x - a.x;
  const double gradient = dx > 0 ? (b.y - a.y) / dx : 0.0;
  const auto major_cells = static_cast<int64_t>(steep ? height : width);
  const auto minor_cells = static_cast<int64_t>(steep ? width : height);
  auto put = [&](int64_t major, int64_t minor, double weight) {
    if (minor < 0 || minor >= minor_cells || weight <= 0) return;
    if (steep) {
      plot(minor, major, weight);
    } else {
      plot(major, minor, weight);
    }
  };
  const int64_t first = std::max<int64_t>(std::llround(a.x), 0);
  const int64_t last = std::min<int64_t>(std::llround(b.x), major_cells - 1);
  for (int64_t major = first; major <= last; ++major) {
    const double y = a.y + gradient * (static_cast<double>(major) - a.x);
    const double below = std::floor(y);
    const double share = y - below;
    const auto minor = static_cast<int64_t>(below);
    put(major, minor, 1.0 - share);
    put(major, minor + 1, share);
  }
}

// Walks one share of the lines, reading each line's points a block at a time.
class LineReducer {
 public:
  LineReducer(const LineColumns& lines, const GridAxis& x, const GridAxis& y,
              const std::vector<double>& shared_xs, const GridLayout& layout, bool antialias,
              void* grid)
      : lines_(lines), x_(x), y_(y), shared_xs_(shared_xs), layout_(layout),
        antialias_(antialias), grid_(grid) {}

  void run(size_t begin, size_t end) {
    for (size_t line = begin; line < end; ++line) {
      tag_ = static_cast<uint64_t>(line - begin + 1) << 32;
      weights_.clear();
      walk_line(line);
      if (antialias_) add_weights();
    }
    if (!antialias_) {
      auto* counts = static_cast<uint64_t*>(grid_);
      for (size_t c = 0; c < layout_.cells(); ++c) counts[c] &= kCountMask;
    }
  }

 private:
  void walk_line(size_t line) {
    size_t first = 0;
    size_t count = 0;
    if (lines_.shared_points > 0) {
      count = lines_.shared_points;
    } else {
      first = static_cast<size_t>(lines_.offsets[line]);
      count = static_cast<size_t>(lines_.offsets[line + 1]) - first;
    }
    bool joined = false;  // whether the previous point was finite
    Vertex previous{0, 0};
    for (size_t done = 0; done < count; done += kBlockPoints) {
      const size_t block = std::min(kBlockPoints, count - done);
      const double* xs = xs_.data();
      if (lines_.shared_points > 0) {
        xs = shared_xs_.data() + done;  // in grid units already, for every line
        read_doubles(lines_.ys, line * lines_.shared_points + done, block, ys_.data());
      } else {
        read_doubles(lines_.xs, first + done, block, xs_.data());
        to_grid_units(xs_.data(), block, x_);
        read_doubles(lines_.ys, first + done, block, ys_.data());
      }
      to_grid_units(ys_.data(), block, y_);
      for (size_t k = 0; k < block; ++k) {
        const Vertex point{xs[k], ys_[k]};
        const bool finite = std::isfinite(point.x) && std::isfinite(point.y);
        if (finite && joined) segment(previous, point);
        previous = point;
        joined = finite;
      }
    }
  }

  void segment(Vertex a, Vertex b) {
    if (!clip_segment(a, b, static_cast<double>(layout_.width),
                      static_cast<double>(layout_.height))) {
      return;
    }
    const size_t width = layout_.width;
    if (antialias_) {
      walk_weights(a, b, width, layout_.height, [&](int64_t ix, int64_t iy, double weight) {
        weights_.emplace_back(static_cast<size_t>(ix) + static_cast<size_t>(iy) * width, weight);
      });
      return;
    }
    auto* counts = static_cast<uint64_t*>(grid_);
    walk_cells(a, b, width, layout_.height, [&](int64_t ix, int64_t iy) {
      uint64_t& cell = counts[static_cast<size_t>(ix) + static_cast<size_t>(iy) * width];
      if ((cell & ~kCountMask) != tag_) cell = tag_ | ((cell & kCountMask) + 1);
    });
  }

  // The line's weights, the largest in each cell, added to the grid.
  void add_weights() {
    std::sort(weights_.begin(), weights_.end());
    auto* sums = static_cast<double*>(grid_);
    for (size_t k = 0; k < weights_.size();) {
      size_t next = k + 1;
      double largest = weights_[k].second;
      while (next < weights_.size() && weights_[next].first == weights_[k].first) {
        largest = std::max(largest, weights_[next++].second);
      }
      sums[weights_[k].first] += largest;
      k = next;
    }
  }

  const LineColumns& lines_;
  const GridAxis& x_;
  const GridAxis& y_;
  const std::vector<double>& shared_xs_;
  const GridLayout& layout_;
  bool antialias_;
  void* grid_;
  uint64_t tag_ = 0;
  std::array<double, kBlockPoints> xs_;
  std::array<double, kBlockPoints> ys_;
  std::vector<std::pair<size_t, double>> weights_;
};

size_t line_shares(const GridLayout& layout, const LineColumns& lines) {
  const size_t by_lines = lines.count / kMaxLinesPerShare + 1;
  return std::max(share_count(line_points(lines), layout.cells()), by_lines);
}

}  // namespace

size_t line_points(const LineColumns& lines) {
  if (lines.shared_points > 0) return lines.shared_points * lines.count;
  return lines.offsets.empty() ? 0 : static_cast<size_t>(lines.offsets.back());
}

double line_aggregation_bytes(const GridLayout& layout, const LineColumns& lines) {
  const double grid = (static_cast<double>(layout.cells()) + 1.0) * 8.0;
  const double shared = static_cast<double>(lines.shared_points) * sizeof(double);
  return static_cast<double>(line_shares(layout, lines)) * grid + shared;
}

void aggregate_lines(const LineColumns& lines, const GridAxis& x, const GridAxis& y,
                     bool antialias, const GridLayout& layout, void* into) {
  // The shared x values, in grid units once for every line.
  std::vector<double> shared_xs(lines.shared_points);
  if (lines.shared_points > 0) {
    read_doubles(lines.xs, 0, lines.shared_points, shared_xs.data());
    to_grid_units(shared_xs.data(), shared_xs.size(), x);
  }
  reduce_in_shares(layout, lines.count, line_shares(layout, lines), ShareCounts::wide, into,
                   [&](size_t begin, size_t end, void* grid) -> std::optional<size_t> {
                     auto reducer = std::make_unique<LineReducer>(lines, x, y, shared_xs, layout,
                                                                  antialias, grid);
                     reducer->run(begin, end);
                     return std::nullopt;
                   });
}

}  // namespace kestrine::numerics
