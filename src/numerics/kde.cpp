#include "numerics/kde.h"

#include <cmath>

#include "util/thread_pool.h"

namespace kestrine::numerics {
namespace {

constexpr double kSqrt2Pi = 2.5066282746310002;
// Grid points per pool task: each costs one pass over all samples, so a few suffice.
constexpr size_t kGridPointsPerTask = 8;

double fallback_bandwidth(std::span<const double> samples) {
  const double n = static_cast<double>(samples.size());
  double sum = 0.0;
  for (double s : samples) sum += s;
  const double mean = sum / n;
  double ss = 0.0;
  for (double s : samples) ss += (s - mean) * (s - mean);
  const double h = std::sqrt(ss / n) * std::pow(n, -0.2);
  // All samples equal (or a NaN among them) leaves no spread to scale by.
  return h > 0.0 ? h : 1.0;
}

}  // namespace

std::vector<double> gaussian_kde(std::span<const double> samples, std::span<const double> grid,
                                 double bandwidth) {
  std::vector<double> density(grid.size(), 0.0);
  if (samples.empty()) return density;
  const double h = bandwidth > 0.0 ? bandwidth : fallback_bandwidth(samples);
  const double norm = static_cast<double>(samples.size()) * h * kSqrt2Pi;
  // Each grid point sums its samples in order on one thread, so the result does not depend on
  // how the grid is split across workers.
  parallel_for_ranges(grid.size(), kGridPointsPerTask, [&](size_t begin, size_t end) {
    for (size_t g = begin; g < end; ++g) {
      double sum = 0.0;
      for (double s : samples) {
        const double z = (grid[g] - s) / h;
        sum += std::exp(-0.5 * (z * z));
      }
      density[g] = sum / norm;
    }
  });
  return density;
}

}  // namespace kestrine::numerics
