// Two-dimensional histogram on a rectangular grid of nx x ny bins.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "numerics/limits2d.h"

namespace kestrine::numerics {

// nx x ny counts, row-major with x fastest. Throws ValueError for a zero bin count, and
// MemoryLimit before counting for a grid over the byte limit of the allocation guard or one
// that does not fit in the memory available together with the `caller_bytes_per_bin` the caller
// will spend on each bin of the result.
std::vector<double> hist2d(std::span<const double> xs, std::span<const double> ys, uint64_t nx,
                           uint64_t ny, const Limits2d& limits, double caller_bytes_per_bin);

}  // namespace kestrine::numerics
