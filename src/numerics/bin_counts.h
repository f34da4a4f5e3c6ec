// Counting items into bins on the worker pool, with the same counts at every thread count.
//
// The items are cut into a few contiguous chunks; each chunk counts into its own integer
// array, and the arrays are summed at the end. Integer sums do not depend on their order, so
// the merged counts are exactly those of one sequential pass. A chunk array costs as much to
// merge as `bins` items cost to count, so chunks are only made when there are many more items
// than bins; a histogram of a few values into a huge grid counts on the calling thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "util/thread_pool.h"

namespace kestrine::numerics {

// Below this many items per chunk, handing a chunk to a worker costs more than counting it.
inline constexpr size_t kItemsPerChunk = size_t{1} << 16;
// Enough chunks to keep the pool's workers evenly busy; each holds one array of bin counts.
inline constexpr size_t kMaxChunks = 16;

// The marker a bin_of function returns for an item that is not counted.
inline constexpr size_t kNoBin = std::numeric_limits<size_t>::max();

// How many chunks `items` items into `bins` bins are split into (at least 1).
inline size_t chunk_count(size_t items, size_t bins) {
  size_t chunks = std::clamp<size_t>(items / kItemsPerChunk, 1, kMaxChunks);
  // Merging touches bins x chunks counters; keep that below the number of items counted.
  if (bins > 0) chunks = std::clamp<size_t>(items / bins, 1, chunks);
  return chunks;
}

// The first item of chunk k (and the end of chunk k - 1) when `items` items are split into `chunks` near-equal chunks.
inline size_t chunk_begin(size_t items, size_t chunks, size_t k) {
  return items / chunks * k + std::min(k, items % chunks);
}

// The bin index floor(position) with negatives and NaN giving 0, limited to `last`. Positions
// far outside the grid stay well defined. The position need not be floored first: below 1 the
// answer is 0 either way, and above it truncation toward zero is the floor, so the conversion
// does the flooring (std::floor is a library call on baseline x86-64 and dominated counting).
inline size_t clamped_index(double position, size_t last) {
  if (!(position > 0.0)) return 0;
  if (position >= static_cast<double>(last)) return last;
  return static_cast<size_t>(position);
}

// The bytes count_bins holds at its peak: one counter array per chunk and the result. `bins` is
// a float so that a memory check can ask about any request, even one beyond size_t.
inline double count_bins_bytes(size_t items, double bins) {
  // With at least as many bins as items there is one chunk; otherwise bins fits in size_t.
  const size_t chunks =
      bins >= static_cast<double>(items) ? 1 : chunk_count(items, static_cast<size_t>(bins));
  return (static_cast<double>(chunks) * sizeof(uint64_t) + sizeof(double)) * bins;
}

// Counts bin_of(i) for every i in [0, items); bin_of returns a bin below `bins` or kNoBin.
template <class BinOf>
std::vector<double> count_bins(size_t items, size_t bins, const BinOf& bin_of) {
  const size_t chunks = chunk_count(items, bins);
  std::vector<std::vector<uint64_t>> partial(chunks);
  parallel_for_each_index(chunks, [&](size_t k) {
    std::vector<uint64_t>& counts = partial[k];
    counts.assign(bins, 0);
    const size_t end = chunk_begin(items, chunks, k + 1);
    for (size_t i = chunk_begin(items, chunks, k); i < end; ++i) {
      size_t bin = bin_of(i);
      if (bin != kNoBin) ++counts[bin];
    }
  });
  std::vector<double> total(bins, 0.0);
  for (size_t b = 0; b < bins; ++b) {
    uint64_t sum = 0;
    for (const auto& counts : partial) sum += counts[b];
    total[b] = static_cast<double>(sum);
  }
  return total;
}

}  // namespace kestrine::numerics
