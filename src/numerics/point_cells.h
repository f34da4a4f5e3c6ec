// The cells of a block of points: the innermost loop of point aggregation, written with vector
// instructions (AVX2 where the processor has it, SSE2 otherwise).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrine::numerics {

// How values are placed along one axis: a value v lies inside when lo <= v <= hi (NaN never
// does), in bin min(floor(position), last), position being (v - lo) * per_unit, or with
// `divide` (v - lo) / span * bins.
struct AxisPlacement {
  double lo;
  double hi;
  double per_unit;  // bins / span
  double span;
  double bins;
  double last;  // bins - 1
  bool divide;
};

struct CellPlacement {
  AxisPlacement x;
  AxisPlacement y;
  double width;
  // The cell of the points that lie outside; every cell index stays below 2^31.
  uint32_t sink;
};

// cells[k] = column + row * width of the point (xs[k], ys[k]), or the sink, for k below count.
void point_cells(const double* xs, const double* ys, size_t count, const CellPlacement& placement,
                 uint32_t* cells);

}  // namespace kestrine::numerics
