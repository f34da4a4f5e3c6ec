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
// values. The last bin is closed on the right; values outside the range are dropped.
Histogram histogram(std::span<const double> values, uint64_t bins, std::optional<Extent> range,
                    bool density);

// The number of bins a request for `bins` produces.
inline uint64_t effective_bins(uint64_t bins) { return bins == 0 ? 1 : bins; }

}  // namespace kestrine::numerics
