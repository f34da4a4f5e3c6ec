#include "numerics/hist2d.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "numerics/bin_counts.h"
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
  // The fixed cap bounds nx * ny by 5e8, so the product cannot fail here.
  const size_t bins = checked_mul(nx, ny).value();
  const size_t items = std::min(xs.size(), ys.size());
  const double grid = static_cast<double>(bins);
  check_available({"hist2d", shape, "reduce nx and ny"},
                  count_bins_bytes(items, grid) + grid * caller_bytes_per_bin);

  const auto [xlo, xhi, ylo, yhi] = limits;
  const double wx = xlo < xhi ? xhi - xlo : 1.0;
  const double wy = ylo < yhi ? yhi - ylo : 1.0;
  return count_bins(items, bins, [&](size_t i) {
    const double x = xs[i];
    const double y = ys[i];
    // The limits are not reordered: with xlo > xhi no point passes.
    if (!(std::isfinite(x) && std::isfinite(y) && xlo <= x && x <= xhi && ylo <= y && y <= yhi)) {
      return kNoBin;
    }
    const size_t ix = clamped_index((x - xlo) / wx * columns, nx - 1);
    const size_t iy = clamped_index((y - ylo) / wy * rows, ny - 1);
    return ix + nx * iy;
  });
}

}  // namespace kestrine::numerics
