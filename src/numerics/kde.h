// Gaussian kernel density estimate evaluated on a grid of points.
#pragma once

#include <span>
#include <vector>

namespace kestrine::numerics {

// One density per grid point. A bandwidth that is not positive is replaced by the population
// standard deviation times n^(-1/5), and by 1 when that is not positive either. Samples are not
// filtered: a NaN sample makes every density NaN.
std::vector<double> gaussian_kde(std::span<const double> samples, std::span<const double> grid,
                                 double bandwidth);

}  // namespace kestrine::numerics
