#include "numerics/histogram.h"

#include <cmath>
#include <string>

#include "numerics/bin_counts.h"
#include "util/alloc_guard.h"
#include "util/thread_pool.h"

namespace kestrine::numerics {
namespace {

// The finite extent of the values, scanned in chunks on the pool and merged in order so that
// the signed-zero rule of one sequential scan still holds.
std::optional<Extent> finite_extent(std::span<const double> values) {
  const size_t chunks = chunk_count(values.size(), 0);
  std::vector<RunningRange> partial(chunks);
  parallel_for_each_index(chunks, [&](size_t k) {
    const size_t begin = chunk_begin(values.size(), chunks, k);
    const size_t end = chunk_begin(values.size(), chunks, k + 1);
    for (size_t i = begin; i < end; ++i) {
      if (std::isfinite(values[i])) partial[k].add(values[i]);
    }
  });
  RunningRange total;
  for (const auto& range : partial) total.merge(range);
  return total.extent();
}

Extent counting_range(std::span<const double> values, std::optional<Extent> range) {
  Extent r = range ? *range : finite_extent(values).value_or(Extent{0.0, 1.0});
  if (!std::isfinite(r.min) || !std::isfinite(r.max)) r = Extent{0.0, 1.0};
  if (r.min == r.max) r.max = r.min + 1.0;
  return r;
}

// Bins 0 and 1 both mean one bin.
uint64_t effective_bins(uint64_t bins) { return bins == 0 ? 1 : bins; }

// The counts, the chunk counters and the edges natively, and the caller's share per bin.
void check_bins_fit(size_t items, uint64_t bins, double caller_bytes_per_bin) {
  const double count = static_cast<double>(bins);
  const double bytes = count_bins_bytes(items, count) + (count + 1.0) * sizeof(double) +
                       count * caller_bytes_per_bin;
  check_available({"histogram", std::to_string(bins) + " bins", "reduce bins"}, bytes);
}

}  // namespace

Histogram histogram(std::span<const double> values, uint64_t bins, std::optional<Extent> range,
                    bool density, double caller_bytes_per_bin) {
  const size_t count = effective_bins(bins);
  check_bins_fit(values.size(), count, caller_bytes_per_bin);
  const Extent r = counting_range(values, range);
  const double lo = r.min;
  const double hi = r.max;
  const double width = (hi - lo) / static_cast<double>(count);

  Histogram result;
  result.edges.resize(count + 1);
  for (size_t i = 0; i <= count; ++i) result.edges[i] = lo + static_cast<double>(i) * width;

  // lo and hi are finite here, so the two comparisons also drop NaN and the infinities.
  // A reversed range (lo > hi) accepts nothing.
  result.counts = count_bins(values.size(), count, [&](size_t i) {
    const double v = values[i];
    if (!(lo <= v && v <= hi)) return kNoBin;
    return clamped_index((v - lo) / width, count - 1);
  });

  if (density) {
    double counted = 0.0;
    for (double c : result.counts) counted += c;
    const double scale = counted * width;
    if (scale != 0.0) {
      for (double& c : result.counts) c /= scale;
    }
  }
  return result;
}

}  // namespace kestrine::numerics
