#include "numerics/aggregate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "numerics/bin_counts.h"
#include "numerics/point_cells.h"
#include "util/errors.h"
#include "util/thread_pool.h"

namespace kestrine::numerics {
namespace {

// Points read and placed per block: their coordinates, values and cells stay in the first
// level cache while each reduction passes over them.
constexpr size_t kBlockPoints = 512;
// A worker's share is worth its private grid only when it holds at least this much work (points,
// or line segments), and at least as much as the grid has cells (each private grid is cleared
// and merged once).
constexpr size_t kMinPointsPerShare = size_t{1} << 16;
// The most points a share may count into 32-bit cells.
constexpr size_t kMaxNarrowCount = 0xFFFFFFFFu;

// The planes of a private grid have one cell more than the caller's: a sink that takes the
// points that count nowhere, so that placing a point never branches.
struct Plan {
  GridLayout layout;
  size_t plane_cells;  // cells + 1
  size_t sink;         // the index of the sink cell of the first plane
};

template <class T>
T* cells_of(void* data) {
  return static_cast<T*>(data);
}

// Combines `planes` planes of `cells` cells, `from` into `into`, whose planes begin
// `from_stride` and `into_stride` cells apart. With `narrow`, the counts of `from` are 32-bit.
void merge_cells(const GridLayout& layout, void* into, size_t into_stride, const void* from,
                 size_t from_stride, bool narrow = false) {
  const size_t cells = layout.cells();
  const size_t planes = layout.planes();
  parallel_for_ranges(cells, kTaskItems, [&](size_t begin, size_t end) {
    for (size_t p = 0; p < planes; ++p) {
      switch (layout.reduction) {
        case Reduction::count: {
          auto* out = static_cast<uint64_t*>(into) + p * into_stride;
          if (narrow) {
            const auto* in = static_cast<const uint32_t*>(from) + p * from_stride;
            for (size_t i = begin; i < end; ++i) out[i] += in[i];
          } else {
            const auto* in = static_cast<const uint64_t*>(from) + p * from_stride;
            for (size_t i = begin; i < end; ++i) out[i] += in[i];
          }
          break;
        }
        case Reduction::sum:
        case Reduction::mean: {
          auto* out = static_cast<double*>(into) + p * into_stride;
          const auto* in = static_cast<const double*>(from) + p * from_stride;
          for (size_t i = begin; i < end; ++i) out[i] += in[i];
          break;
        }
        case Reduction::min: {
          auto* out = static_cast<double*>(into) + p * into_stride;
          const auto* in = static_cast<const double*>(from) + p * from_stride;
          // An empty cell is NaN on either side: `!(a <= b)` takes b over an empty a.
          for (size_t i = begin; i < end; ++i) {
            if (!std::isnan(in[i]) && !(out[i] <= in[i])) out[i] = in[i];
          }
          break;
        }
        case Reduction::max: {
          auto* out = static_cast<double*>(into) + p * into_stride;
          const auto* in = static_cast<const double*>(from) + p * from_stride;
          for (size_t i = begin; i < end; ++i) {
            if (!std::isnan(in[i]) && !(out[i] >= in[i])) out[i] = in[i];
          }
          break;
        }
        case Reduction::any: {
          auto* out = static_cast<uint8_t*>(into) + p * into_stride;
          const auto* in = static_cast<const uint8_t*>(from) + p * from_stride;
          for (size_t i = begin; i < end; ++i) out[i] |= in[i];
          break;
        }
      }
    }
  });
}

void clear_cells(const GridLayout& layout, void* data, size_t count) {
  switch (layout.reduction) {
    case Reduction::count:
    case Reduction::sum:
    case Reduction::mean:
    case Reduction::any:
      std::memset(data, 0, count * layout.element_bytes());
      return;
    case Reduction::min:
    case Reduction::max:
      std::fill_n(static_cast<double*>(data), count, std::numeric_limits<double>::quiet_NaN());
      return;
  }
}

// The coordinates of points [begin, begin + count) on one axis, transformed: read in place when
// they are packed float64 on a linear axis, else converted into `scratch`.
const double* axis_values(const Column& column, const GridAxis& axis, size_t begin, size_t count,
                          double* scratch) {
  if (column.packed_f64() && !axis.transform) {
    return reinterpret_cast<const double*>(column.data) + begin;
  }
  read_doubles(column, begin, count, scratch);
  if (axis.transform) axis.transform(scratch, count);
  return scratch;
}

// The placement of values along an axis, for point_cells.
AxisPlacement axis_placement(const GridAxis& axis) {
  const double bins = static_cast<double>(axis.bins);
  return {axis.lo, axis.hi, bins / axis.span, axis.span, bins, bins - 1, axis.divide};
}

// One worker's share of the points, reduced into its private grid.
class ShareReducer {
 public:
  ShareReducer(const PointColumns& points, const GridAxis& x, const GridAxis& y, const Plan& plan,
               void* grid)
      : points_(points), x_(x), y_(y),
        placement_{axis_placement(x), axis_placement(y), static_cast<double>(plan.layout.width),
                   static_cast<uint32_t>(plan.sink)},
        plan_(plan), grid_(grid) {}

  // Reduces points [begin, end); returns the first point whose category is out of range, if
  // any, having stopped there.
  std::optional<size_t> run(size_t begin, size_t end) {
    for (size_t first = begin; first < end; first += kBlockPoints) {
      const size_t count = std::min(kBlockPoints, end - first);
      place(first, count);
      if (points_.categories) {
        if (auto bad = add_category_planes(first, count)) return bad;
      }
      if (points_.values) {
        reduce_values(first, count);
      } else {
        reduce_points(count);
      }
    }
    return std::nullopt;
  }

 private:
  // The cell of each point of the block in the first plane, or the sink.
  void place(size_t first, size_t count) {
    const double* xs = axis_values(points_.xs, x_, first, count, scratch_x_.data());
    const double* ys = axis_values(points_.ys, y_, first, count, scratch_y_.data());
    point_cells(xs, ys, count, placement_, cells_.data());
  }

  std::optional<size_t> add_category_planes(size_t first, size_t count) {
    read_integers(*points_.categories, first, count, categories_.data());
    const auto planes = static_cast<int64_t>(plan_.layout.categories);
    for (size_t k = 0; k < count; ++k) {
      const int64_t category = categories_[k];
      if (category < 0 || category >= planes) return first + k;
      if (cells_[k] != placement_.sink) {
        cells_[k] += static_cast<uint32_t>(static_cast<size_t>(category) * plan_.plane_cells);
      }
    }
    return std::nullopt;
  }

  void reduce_points(size_t count) {
    if (plan_.layout.reduction == Reduction::any) {
      auto* flags = cells_of<uint8_t>(grid_);
      for (size_t k = 0; k < count; ++k) flags[cells_[k]] = 1;
      return;
    }
    // 32-bit counts (reduce_in_shares keeps a share below 2^32 points): half the cache a
    // 64-bit grid takes, which decides how fast scattered increments run.
    auto* counts = cells_of<uint32_t>(grid_);
    for (size_t k = 0; k < count; ++k) ++counts[cells_[k]];
  }

  void reduce_values(size_t first, size_t count) {
    double* values = values_.data();
    read_doubles(*points_.values, first, count, values);
    for (size_t k = 0; k < count; ++k) {
      if (std::isnan(values[k])) cells_[k] = placement_.sink;
    }
    auto* grid = cells_of<double>(grid_);
    switch (plan_.layout.reduction) {
      case Reduction::sum:
        for (size_t k = 0; k < count; ++k) grid[cells_[k]] += values[k];
        return;
      case Reduction::mean: {
        double* counts = grid + plan_.plane_cells;
        for (size_t k = 0; k < count; ++k) {
          grid[cells_[k]] += values[k];
          counts[cells_[k]] += 1.0;
        }
        return;
      }
      case Reduction::min:
        for (size_t k = 0; k < count; ++k) {
          double& cell = grid[cells_[k]];
          if (!(cell <= values[k])) cell = values[k];
        }
        return;
      case Reduction::max:
        for (size_t k = 0; k < count; ++k) {
          double& cell = grid[cells_[k]];
          if (!(cell >= values[k])) cell = values[k];
        }
        return;
      case Reduction::count:
      case Reduction::any:
        return;
    }
  }

  const PointColumns& points_;
  const GridAxis& x_;
  const GridAxis& y_;
  const CellPlacement placement_;
  const Plan& plan_;
  void* grid_;
  std::array<double, kBlockPoints> scratch_x_;
  std::array<double, kBlockPoints> scratch_y_;
  std::array<double, kBlockPoints> values_;
  std::array<int64_t, kBlockPoints> categories_;
  std::array<uint32_t, kBlockPoints> cells_;
};

}  // namespace

size_t share_count(size_t work, size_t cells) {
  const size_t per_share = std::max(kMinPointsPerShare, cells);
  return std::clamp<size_t>(work / per_share, 1, std::max<size_t>(worker_count(), 1));
}

std::optional<Reduction> find_reduction(std::string_view name) {
  for (Reduction r : {Reduction::count, Reduction::sum, Reduction::mean, Reduction::min,
                      Reduction::max, Reduction::any}) {
    if (reduction_name(r) == name) return r;
  }
  return std::nullopt;
}

std::string_view reduction_name(Reduction reduction) {
  switch (reduction) {
    case Reduction::count: return "count";
    case Reduction::sum: return "sum";
    case Reduction::mean: return "mean";
    case Reduction::min: return "min";
    case Reduction::max: return "max";
    case Reduction::any: return "any";
  }
  return "count";
}

size_t GridLayout::planes() const {
  if (reduction == Reduction::mean) return 2;
  return categories > 0 ? categories : 1;
}

size_t GridLayout::element_bytes() const { return reduction == Reduction::any ? 1 : 8; }

void clear_grid(const GridLayout& layout, void* data) {
  clear_cells(layout, data, layout.cells() * layout.planes());
}

void merge_grid(const GridLayout& layout, void* into, const void* from) {
  merge_cells(layout, into, layout.cells(), from, layout.cells());
}

double aggregation_bytes(const GridLayout& layout, size_t points) {
  const double cells = static_cast<double>(layout.cells()) + 1.0;
  const double shares = static_cast<double>(share_count(points, layout.cells()));
  return shares * cells * static_cast<double>(layout.planes() * layout.element_bytes());
}

std::optional<size_t> reduce_in_shares(const GridLayout& layout, size_t items, size_t shares,
                                       ShareCounts counts, void* into,
                                       const ShareReduce& reduce) {
  const bool narrow = counts == ShareCounts::narrow && layout.reduction == Reduction::count;
  if (narrow) shares = std::max(shares, items / kMaxNarrowCount + 1);
  const size_t plane_cells = layout.cells() + 1;
  const size_t element_bytes = narrow ? sizeof(uint32_t) : layout.element_bytes();
  const size_t share_bytes = plane_cells * layout.planes() * element_bytes;
  std::vector<std::vector<std::byte>> grids(shares);
  std::vector<std::optional<size_t>> refused(shares);
  parallel_for_each_index(shares, [&](size_t s) {
    // Zeroed by the vector, which empties every cell but an extreme's (NaN).
    grids[s].resize(share_bytes);
    if (layout.reduction == Reduction::min || layout.reduction == Reduction::max) {
      clear_cells(layout, grids[s].data(), plane_cells * layout.planes());
    }
    refused[s] = reduce(chunk_begin(items, shares, s), chunk_begin(items, shares, s + 1),
                        grids[s].data());
  });
  // The shares are in item order, so the first refusal found is the first item refused.
  for (const auto& bad : refused) {
    if (bad) return bad;
  }
  for (const auto& grid : grids) {
    merge_cells(layout, into, layout.cells(), grid.data(), plane_cells, narrow);
  }
  return std::nullopt;
}

void aggregate_points(const PointColumns& points, const GridAxis& x, const GridAxis& y,
                      const GridLayout& layout, void* into) {
  const Plan plan{layout, layout.cells() + 1, layout.cells()};
  const size_t shares = share_count(points.count, layout.cells());
  const auto refused = reduce_in_shares(
      layout, points.count, shares, ShareCounts::narrow, into,
      [&](size_t begin, size_t end, void* grid) {
        // About 30 KiB of blocks: on the heap, beside the worker's grid, not on its stack.
        auto reducer = std::make_unique<ShareReducer>(points, x, y, plan, grid);
        return reducer->run(begin, end);
      });
  if (refused) {
    throw ValueError("categories[" + std::to_string(*refused) + "] lies outside [0, " +
                     std::to_string(layout.categories) + ")");
  }
}

}  // namespace kestrine::numerics
