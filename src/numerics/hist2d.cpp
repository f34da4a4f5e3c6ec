#include "numerics/hist2d.h"

#include <algorithm>
#include <string>

#include "numerics/aggregate.h"
#include "util/alloc_guard.h"
#include "util/checked_size.h"
#include "util/errors.h"

namespace kestrine::numerics {

std::vector<double> hist2d(std::span<const double> xs, std::span<const double> ys, uint64_t nx,
                           uint64_t ny, const Limits2d& limits, double caller_bytes_per_bin) {
  if (nx == 0 || ny == 0) {
    throw ValueError("hist2d needs at least one bin on each axis; got nx=0 or ny=0");
  }
  const double columns = static_cast<double>(nx);
  const double rows = static_cast<double>(ny);
  const std::string shape = std::to_string(nx) + " x " + std::to_string(ny) + " bins";
  check_alloc("hist2d", shape, columns * rows * sizeof(double));
  // The fixed cap bounds nx * ny by 5e8, so neither the product nor a side can overflow below.
  const size_t bins = checked_mul(nx, ny).value();
  const size_t items = std::min(xs.size(), ys.size());
  const GridLayout layout{Reduction::count, nx, ny, 0};
  const double grid = static_cast<double>(bins);
  check_available({"hist2d", shape, "reduce nx and ny"},
                  static_cast<double>(layout.bytes()) + aggregation_bytes(layout, items) +
                      grid * (sizeof(double) + caller_bytes_per_bin));

  // The limits are not reordered: with xlo > xhi no point passes. An empty range counts the
  // points on it into the first bin.
  const auto [xlo, xhi, ylo, yhi] = limits;
  const GridAxis x{{}, xlo, xhi, xlo < xhi ? xhi - xlo : 1.0, static_cast<uint32_t>(nx), true};
  const GridAxis y{{}, ylo, yhi, ylo < yhi ? yhi - ylo : 1.0, static_cast<uint32_t>(ny), true};
  const PointColumns points{packed_column(xs.first(items)), packed_column(ys.first(items)),
                            std::nullopt, std::nullopt, items};
  std::vector<uint64_t> counts(bins, 0);
  aggregate_points(points, x, y, layout, counts.data());
  return std::vector<double>(counts.begin(), counts.end());
}

}  // namespace kestrine::numerics
