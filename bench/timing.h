// Wall-clock timing shared by the native benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

namespace kestrine::bench {

// Runs per measurement.
inline constexpr int kRuns = 11;

inline double seconds_of(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best time of kRuns calls of `work`.
inline double best_seconds(const std::function<void()>& work) {
  double best = 1e300;
  for (int r = 0; r < kRuns; ++r) best = std::min(best, seconds_of(work));
  return best;
}

// The best wall-clock times of two contenders, run in turns so that a passing disturbance of
// the machine hits both alike.
inline std::pair<double, double> best_times(const std::function<void()>& first,
                                            const std::function<void()>& second) {
  double best_first = 1e300, best_second = 1e300;
  for (int r = 0; r < kRuns; ++r) {
    best_first = std::min(best_first, seconds_of(first));
    best_second = std::min(best_second, seconds_of(second));
  }
  return {best_first, best_second};
}

}  // namespace kestrine::bench
