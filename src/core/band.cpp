/*
 * Builds one closed, filled PathNode that traces the lower bounds forward and the upper bounds
 * backward, each point placed through DataMap::page_point.
 */
#include "core/band.h"

#include <algorithm>

#include "util/checked_size.h"

namespace kestrine::core {

std::optional<PathNode> band_xform(const std::vector<double>& seq, const std::vector<double>& lo,
                                   const std::vector<double>& hi, const DataMap& map,
                                   Color fill, bool swap_axes) {
  const size_t n = std::min({seq.size(), lo.size(), hi.size()});
  if (n < 2) return std::nullopt;
  std::vector<Point> outline;
  // If n * 2 overflows, no space is reserved and the vector grows as points are added.
  outline.reserve(checked_mul(n, 2).value_or(0));
  auto add = [&](double along, double bound) {
    auto point = swap_axes ? map.page_point(bound, along) : map.page_point(along, bound);
    if (point) outline.push_back(*point);
  };
  for (size_t i = 0; i < n; ++i) add(seq[i], lo[i]);
  // The i-- > 0 test counts from n - 1 down to 0 without wrapping the unsigned index.
  for (size_t i = n; i-- > 0;) add(seq[i], hi[i]);
  // For example, n = 2 with one unplottable point still leaves three points and gives a triangle.
  if (outline.size() < 3) return std::nullopt;
  PathNode node;
  node.path = polyline_path(outline, true);
  node.fill = fill;
  return node;
}

}  // namespace kestrine::core
