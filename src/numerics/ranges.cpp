/*
 * Implements the running min/max accumulator and four scans built on it. Each scan filters its
 * candidates by finiteness, feeds the ones that qualify into one RunningRange and returns that
 * range's extent, which is nullopt when nothing qualified.
 */
#include "numerics/ranges.h"

#include <algorithm>
#include <cmath>

namespace kestrine::numerics {

// An unseen later range returns early and leaves seen_ as it was. The strict comparisons keep the
// earlier chunk's value on ties, so a -0.0 seen earlier stays over a later +0.0.
void RunningRange::merge(const RunningRange& later) {
  if (!later.seen_) return;
  if (later.min_ < min_) min_ = later.min_;
  if (later.max_ > max_) max_ = later.max_;
  seen_ = true;
}

std::optional<Extent> RunningRange::extent() const {
  if (!seen_) return std::nullopt;
  return Extent{min_, max_};
}

std::optional<Extent> data_range(std::span<const double> values) {
  RunningRange range;
  for (double v : values) {
    if (std::isfinite(v)) range.add(v);
  }
  return range.extent();
}

std::optional<Extent> positive_range(std::span<const double> values) {
  RunningRange range;
  for (double v : values) {
    if (std::isfinite(v) && v > 0.0) range.add(v);
  }
  return range.extent();
}

std::optional<std::pair<Extent, Extent>> paired_range(std::span<const double> xs,
                                                      std::span<const double> ys) {
  RunningRange x_range;
  RunningRange y_range;
  const size_t n = std::min(xs.size(), ys.size());
  for (size_t i = 0; i < n; ++i) {
    // A vertex with one unusable coordinate is dropped whole: (100, NaN) must not widen x.
    if (std::isfinite(xs[i]) && std::isfinite(ys[i])) {
      x_range.add(xs[i]);
      y_range.add(ys[i]);
    }
  }
  auto x = x_range.extent();
  auto y = y_range.extent();
  // Both ranges take the same vertices, so they are empty together, for an empty or wholly
  // non-finite prefix.
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

std::optional<Extent> offset_range(std::span<const double> values,
                                   std::span<const double> offsets, bool two_sided) {
  RunningRange range;
  const size_t n = std::min(values.size(), offsets.size());
  for (size_t i = 0; i < n; ++i) {
    if (two_sided) {
      double low = values[i] - offsets[i];
      if (std::isfinite(low)) range.add(low);
    }
    // A finite value plus a finite offset may still overflow; only the finite sum counts.
    double high = values[i] + offsets[i];
    // For example, value 1e308 with offset 1e308 sums to infinity and is skipped, while value 1
    // with offset 2 adds -1, then 3, when two-sided.
    if (std::isfinite(high)) range.add(high);
  }
  return range.extent();
}

}  // namespace kestrine::numerics
