// One-dimensional histogram: equal-width bins over a given or data-derived range.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "numerics/ranges.h"

namespace kestrine::numerics {

struct Histogram {
  std::vector<double> edges;   // bins + 1 entries
  std::vector<double> counts;  // bins entries (densities when asked for)
};

// max(bins, 1) bins over `range` (lo, hi in the order given) or, without one, over the finite
// values. The last bin is closed on the right; values outside the range are dropped. Throws
// MemoryLimit, before counting, when the bins do not fit in the memory available together with
// the `caller_bytes_per_bin` the caller will spend on each bin of the result.
Histogram histogram(std::span<const double> values, uint64_t bins, std::optional<Extent> range,
                    bool density, double caller_bytes_per_bin);

}  // namespace kestrine::numerics
