#include "numerics/hexbin.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "numerics/bin_counts.h"
#include "util/alloc_guard.h"
#include "util/checked_size.h"

namespace kestrine::numerics {
namespace {

constexpr double kSqrt3 = 1.7320508075688772;
// Relative x padding: keeps points exactly on the x limits off the outer lattice edge.
constexpr double kXPad = 1e-9;
// Relative widening of an empty extent, and the half width used when it sits at zero.
constexpr double kWiden = 0.1;

struct Axis {
  double min, max;
};

// Orders the limits and widens an empty or reversed-to-empty extent around its value.
Axis hex_axis(double lo, double hi) {
  Axis axis{std::fmin(lo, hi), std::fmax(lo, hi)};
  if (!(axis.max > axis.min)) {
    if (axis.min == 0.0 && axis.max == 0.0) {
      axis = Axis{-kWiden, kWiden};
    } else {
      axis.min -= kWiden * std::fabs(axis.min);
      axis.max += kWiden * std::fabs(axis.max);
    }
  }
  return axis;
}

double squared(double v) { return v * v; }

struct HexGrid {
  uint64_t nx;  // columns of lattice 1 minus one; lattice 2 has nx columns
  uint64_t ny;  // rows likewise
};

// The lattice sizes for `gridsize` columns.
HexGrid hex_grid(uint64_t gridsize) {
  const uint64_t nx = std::max<uint64_t>(gridsize, 1);
  const double rows = std::floor(static_cast<double>(nx) / kSqrt3);
  return HexGrid{nx, std::max<uint64_t>(static_cast<uint64_t>(rows), 1)};
}

// The counts, the chunk counters and the cells natively, and the caller's share per cell; the
// cell count (nx + 1)(ny + 1) + nx ny as a float, so that it cannot wrap for absurd grid sizes.
void check_cells_fit(const HexGrid& grid, uint64_t gridsize, size_t items,
                     double caller_bytes_per_cell) {
  const double nx = static_cast<double>(grid.nx);
  const double ny = static_cast<double>(grid.ny);
  const double cells = (nx + 1.0) * (ny + 1.0) + nx * ny;
  const double bytes =
      count_bins_bytes(items, cells) + cells * (sizeof(HexCell) + caller_bytes_per_cell);
  check_available({"hexbin", "gridsize " + std::to_string(gridsize), "reduce gridsize"}, bytes);
}

}  // namespace

Hexbin hexbin(std::span<const double> xs, std::span<const double> ys, uint64_t gridsize,
              const Limits2d& limits, double caller_bytes_per_cell) {
  const HexGrid grid = hex_grid(gridsize);
  const size_t items = std::min(xs.size(), ys.size());
  check_cells_fit(grid, gridsize, items, caller_bytes_per_cell);
  // Past the check the cell count is far below the size_t range.
  const size_t nx = grid.nx;
  const size_t ny = grid.ny;
  const Axis x_axis = hex_axis(limits.xlo, limits.xhi);
  const Axis y_axis = hex_axis(limits.ylo, limits.yhi);
  const double pad = kXPad * (x_axis.max - x_axis.min);
  const double xmin = x_axis.min - pad;
  const double xmax = x_axis.max + pad;
  const double ymin = y_axis.min;
  const double sx = (xmax - xmin) / static_cast<double>(nx);
  const double sy = (y_axis.max - ymin) / static_cast<double>(ny);

  const double columns1 = static_cast<double>(nx);
  const double rows1 = static_cast<double>(ny);
  const size_t lattice1 = checked_mul(nx + 1, ny + 1).value();
  const size_t total = lattice1 + checked_mul(nx, ny).value();
  std::vector<double> counts = count_bins(items, total, [&](size_t i) {
    const double x = xs[i];
    const double y = ys[i];
    if (!(std::isfinite(x) && std::isfinite(y))) return kNoBin;
    const double u = (x - xmin) / sx;
    const double w = (y - ymin) / sy;
    const double ru = std::round(u);  // halves away from zero
    const double rw = std::round(w);
    const double fu = std::floor(u);
    const double fw = std::floor(w);
    const double d1 = squared(u - ru) + 3.0 * squared(w - rw);
    const double d2 = squared(u - fu - 0.5) + 3.0 * squared(w - fw - 0.5);
    // The range tests run on the floats, so far-away points never reach an integer conversion.
    if (d1 <= d2) {
      if (!(0.0 <= ru && ru <= columns1 && 0.0 <= rw && rw <= rows1)) return kNoBin;
      return static_cast<size_t>(ru) + (nx + 1) * static_cast<size_t>(rw);
    }
    if (!(0.0 <= fu && fu < columns1 && 0.0 <= fw && fw < rows1)) return kNoBin;
    return lattice1 + static_cast<size_t>(fu) + nx * static_cast<size_t>(fw);
  });

  Hexbin result{{}, sx, sy};
  result.cells.reserve(total);
  for (size_t iy = 0; iy <= ny; ++iy) {
    for (size_t ix = 0; ix <= nx; ++ix) {
      result.cells.push_back(HexCell{xmin + static_cast<double>(ix) * sx,
                                     ymin + static_cast<double>(iy) * sy,
                                     counts[ix + (nx + 1) * iy]});
    }
  }
  for (size_t iy = 0; iy < ny; ++iy) {
    for (size_t ix = 0; ix < nx; ++ix) {
      result.cells.push_back(HexCell{xmin + (static_cast<double>(ix) + 0.5) * sx,
                                     ymin + (static_cast<double>(iy) + 0.5) * sy,
                                     counts[lattice1 + ix + nx * iy]});
    }
  }
  return result;
}

}  // namespace kestrine::numerics
