// Extents of data for autoscaling: single forward scans that skip values which cannot be drawn.
//
// Every scan keeps a running minimum and maximum and a flag set by the first qualifying value;
// the flag, not the running values, decides whether there is an answer. A later value replaces
// the minimum only when strictly smaller (the maximum only when strictly larger), so between
// -0.0 and +0.0 the one seen first wins. Chunks of one array may be scanned separately and
// merged in array order with the same rule, which gives the result of one sequential scan.
#pragma once

#include <optional>
#include <span>
#include <utility>

namespace kestrine::numerics {

struct Extent {
  double min;
  double max;
};

class RunningRange {
 public:
  void add(double value) {
    if (value < min_) min_ = value;
    if (value > max_) max_ = value;
    seen_ = true;
  }
  // Folds in the scan of a later stretch of the same data.
  void merge(const RunningRange& later);
  std::optional<Extent> extent() const;

 private:
  double min_ = __builtin_inf();
  double max_ = -__builtin_inf();
  bool seen_ = false;
};

// Over the finite values.
std::optional<Extent> data_range(std::span<const double> values);
// Over the finite values greater than zero (subnormals included).
std::optional<Extent> positive_range(std::span<const double> values);
// (x extent, y extent) over the vertices of the common prefix whose two coordinates are finite.
std::optional<std::pair<Extent, Extent>> paired_range(std::span<const double> xs,
                                                      std::span<const double> ys);
// Over the finite candidates values[i] + offsets[i] and, when two-sided, values[i] - offsets[i]
// (the difference considered first).
std::optional<Extent> offset_range(std::span<const double> values,
                                   std::span<const double> offsets, bool two_sided);

}  // namespace kestrine::numerics
