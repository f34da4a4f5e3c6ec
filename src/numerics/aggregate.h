// Aggregation of points into a grid of cells: counts, sums, means, extremes and presence, and
// counts by category, accumulated into a grid the caller owns, so that the grids of separate
// calls (chunks of one array, partitions on other machines) combine into the grid of one call.
//
// Each worker reads its own contiguous share of the points a block at a time, where they lie,
// and reduces it into a private grid; the private grids are then combined into the caller's in
// share order. Counts, presence and extremes do not depend on that order. Sums do, in their last
// bits: they are exact whenever the sums of the values are exactly representable, and otherwise
// may differ with the number of workers, as any reordering of floating-point additions does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "numerics/column.h"

namespace kestrine::numerics {

enum class Reduction { count, sum, mean, min, max, any };

// The reduction a name ("count", "sum", "mean", "min", "max", "any") names, or nothing.
std::optional<Reduction> find_reduction(std::string_view name);
std::string_view reduction_name(Reduction reduction);

// One axis of a grid. A value v counts when lo <= f(v) <= hi, in bin floor((f(v) - lo) * (bins /
// span)), the last bin closed on the right; f is the axis scale's transform, applied in place to a
// block of values (none on a linear axis), and lo, hi and span lie on the transformed axis. With
// `divide` the bin is floor((f(v) - lo) / span * bins), hist2d's rule, which a division per value
// makes slower and which may differ from the other by a bin for a value within rounding of an
// edge.
struct GridAxis {
  std::function<void(double* values, size_t count)> transform;
  double lo = 0;
  double hi = 1;
  double span = 1;
  uint32_t bins = 1;
  bool divide = false;
};

// How a grid of one reduction lies in memory: `planes` planes of height x width cells, row-major
// with x fastest. Counts are uint64 (their planes one per category, or one), sums, extremes and
// means float64 (a mean is two planes, the sums then the counts), presence one byte per cell,
// 0 or 1. An empty cell holds 0, or NaN for the extremes.
struct GridLayout {
  Reduction reduction = Reduction::count;
  size_t width = 0;
  size_t height = 0;
  // Count by category: the number of categories; 0 otherwise.
  size_t categories = 0;

  size_t cells() const { return width * height; }
  size_t planes() const;
  size_t element_bytes() const;
  size_t bytes() const { return cells() * planes() * element_bytes(); }
};

// Sets every cell of the grid at `data` to its empty value.
void clear_grid(const GridLayout& layout, void* data);

// Combines the grid at `from` into the grid at `into`, both laid out as `layout`: counts and
// sums add, extremes keep the extreme, presence ors.
void merge_grid(const GridLayout& layout, void* into, const void* from);

// The points to aggregate: xs and ys of `count` points, with their values (sum, mean, min, max)
// or categories (count by category). A point whose value is NaN counts nowhere.
struct PointColumns {
  Column xs;
  Column ys;
  std::optional<Column> values;
  std::optional<Column> categories;
  size_t count = 0;
};

// The frame of the aggregations. Work of `work` units (points, segments) over a grid of `cells`
// cells is split into this many shares: one per worker, each worth its private grid.
size_t share_count(size_t work, size_t cells);

// Reduces `items` items in `shares` contiguous shares, each on the worker pool into a private grid
// laid out as `layout` but for one more cell per plane (a sink for what counts nowhere), cleared
// first: reduce(begin, end, grid) returns the first item it refuses, if any, having stopped there.
// Without a refusal, the private grids are merged into `into` in share order; otherwise `into` is
// untouched and the first item refused is returned. With ShareCounts::narrow the private cells
// of a count are 32-bit, and no share holds 2^32 items or more.
enum class ShareCounts { narrow, wide };
using ShareReduce = std::function<std::optional<size_t>(size_t begin, size_t end, void* grid)>;
std::optional<size_t> reduce_in_shares(const GridLayout& layout, size_t items, size_t shares,
                                       ShareCounts counts, void* into, const ShareReduce& reduce);

// The bytes aggregate_points holds beside the caller's grid: one private grid per worker.
double aggregation_bytes(const GridLayout& layout, size_t points);

// Accumulates the points into the grid at `into`. A category outside [0, categories) throws
// ValueError naming the first such point, before the grid is touched.
void aggregate_points(const PointColumns& points, const GridAxis& x, const GridAxis& y,
                      const GridLayout& layout, void* into);

}  // namespace kestrine::numerics
