#include "color/metrics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrine::color {
namespace {

// Below this mean step (or smallest distance) a table shows no visible change.
constexpr double kInvisibleDistance = 1e-9;
// cvd_safety_ratio grades at most this many samples: 120 pairs, whatever the table length.
constexpr size_t kMaxSamples = 16;

// The smallest distance over all pairs; NaN distances are passed over; +inf without a pair.
double min_pairwise_distance(const std::vector<Rgb8>& colors) {
  std::vector<Triple> ucs;
  for (const Rgb8& c : colors) ucs.push_back(srgb_to_cam16ucs(c));
  double best = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < ucs.size(); ++i) {
    for (size_t j = i + 1; j < ucs.size(); ++j) {
      double d = ucs_distance(ucs[i], ucs[j]);
      if (d < best) best = d;
    }
  }
  return best;
}

std::vector<Rgb8> sampled(const std::vector<Rgb8>& table) {
  if (table.size() <= kMaxSamples) return table;
  std::vector<Rgb8> samples;
  for (size_t k = 0; k < kMaxSamples; ++k) {
    samples.push_back(table[k * (table.size() - 1) / (kMaxSamples - 1)]);
  }
  return samples;
}

}  // namespace

double perceptual_uniformity(const std::vector<Rgb8>& table) {
  size_t n = table.size();
  if (n < 3) return 0.0;
  std::vector<double> steps;
  Triple previous = srgb_to_cam16ucs(table[0]);
  for (size_t i = 1; i < n; ++i) {
    Triple current = srgb_to_cam16ucs(table[i]);
    steps.push_back(ucs_distance(previous, current));
    previous = current;
  }
  double sum = 0;
  for (double s : steps) sum += s;
  double mean = sum / static_cast<double>(steps.size());
  if (mean <= kInvisibleDistance) return 0.0;
  double squares = 0;
  for (double s : steps) squares += (s - mean) * (s - mean);
  return std::sqrt(squares / static_cast<double>(steps.size())) / mean;
}

double cvd_safety_ratio(const std::vector<Rgb8>& table, CvdKind kind) {
  if (table.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::vector<Rgb8> samples = sampled(table);
  double d0 = min_pairwise_distance(samples);
  if (d0 <= kInvisibleDistance) return 1.0;
  std::vector<Rgb8> simulated;
  for (const Rgb8& c : samples) simulated.push_back(simulate(c, kind));
  double ratio = min_pairwise_distance(simulated) / d0;
  // inf / inf (a single sample) is NaN and passes the clamp unchanged.
  if (ratio < 0) return 0.0;
  if (ratio > 1) return 1.0;
  return ratio;
}

}  // namespace kestrine::color
