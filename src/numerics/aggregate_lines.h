// Aggregation of polylines into a grid: each line adds 1 to every cell it passes through, once
// per cell however often it returns there, or, anti-aliased, the largest weight its pen gives
// the cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "numerics/aggregate.h"
#include "numerics/column.h"

namespace kestrine::numerics {

// The lines: with `shared_points` > 0, line i runs through (xs[j], ys[i * shared_points + j]) for
// j below shared_points (the rows of an (n, m) array over one x array); otherwise through the
// points k of xs and ys from offsets[i] up to offsets[i + 1]. A point with a coordinate that is
// not finite (or outside the axis scale's domain) breaks its line there.
struct LineColumns {
  Column xs;
  Column ys;
  size_t shared_points = 0;
  std::span<const uint64_t> offsets;
  size_t count = 0;
};

// The total number of points of the lines.
size_t line_points(const LineColumns& lines);

// The bytes aggregate_lines holds beside the caller's grid.
double line_aggregation_bytes(const GridLayout& layout, const LineColumns& lines);

// Accumulates the lines into the grid at `into`: a count grid, or with `antialias` a sum grid of
// weights.
void aggregate_lines(const LineColumns& lines, const GridAxis& x, const GridAxis& y,
                     bool antialias, const GridLayout& layout, void* into);

}  // namespace kestrine::numerics
