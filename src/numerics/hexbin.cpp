#include "numerics/hexbin.h"

#include <algorithm>
#include <cmath>

#include "numerics/bin_counts.h"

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

}  // namespace

HexGrid hex_grid(uint64_t gridsize) {
  const uint64_t nx = std::max<uint64_t>(gridsize, 1);
  const double rows = std::floor(static_cast<double>(nx) / kSqrt3);
  return HexGrid{nx, std::max<uint64_t>(static_cast<uint64_t>(rows), 1)};
}

double hex_cell_count(const HexGrid& grid) {
  const double nx = static_cast<double>(grid.nx);
  const double ny = static_cast<double>(grid.ny);
  return (nx + 1.0) * (ny + 1.0) + nx * ny;
}

Hexbin hexbin(std::span<const double> xs, std::span<const double> ys, uint64_t gridsize,
              const Limits2d& limits) {
  const HexGrid grid = hex_grid(gridsize);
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
  const size_t lattice1 = (nx + 1) * (ny + 1);
  const size_t total = lattice1 + nx * ny;
  std::vector<double> counts = count_bins(std::min(xs.size(), ys.size()), total, [&](size_t i) {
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
