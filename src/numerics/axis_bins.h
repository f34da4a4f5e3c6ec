// The bins of a block of coordinates along one axis: the innermost loop of point aggregation,
// written with vector instructions (AVX2 where the processor has it, SSE2 otherwise).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrine::numerics {

// How values are placed: a value v lies inside when lo <= v <= hi (NaN never does), in bin
// min(floor(position), last), position being (v - lo) * per_unit, or with `divide` (v - lo) /
// span * bins.
struct AxisPlacement {
  double lo;
  double hi;
  double per_unit;  // bins / span
  double span;
  double bins;
  double last;  // bins - 1
  bool divide;
};

// bins[k] = the bin of values[k], or -1 outside, for k below count.
void axis_bins(const double* values, size_t count, const AxisPlacement& axis, int32_t* bins);

}  // namespace kestrine::numerics
