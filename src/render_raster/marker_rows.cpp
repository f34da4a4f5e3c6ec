/*
 * Sorts the markers of a series into buckets of 32 device rows by where each marker's extent
 * starts under the page transform. The result lets a band visit only the markers that can reach
 * it. marker_rows builds the buckets once for the page with a counting sort. band_markers later
 * reads, for one band, the buckets it spans and merges them back into series order.
 */
#include "render_raster/marker_rows.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "util/float_cast.h"

namespace kestrine::raster {

MarkerRows marker_rows(MarkerExtent extent, const std::vector<core::Point>& positions,
                       const core::Affine& transform, int page_rows) {
  // Marker indices are stored as uint32_t, so a longer series cannot be indexed.
  if (positions.size() > UINT32_MAX) throw std::bad_alloc();
  MarkerRows rows;
  rows.page_y = transform[5];
  rows.extent = extent;
  // Rounds up so a partial last bucket still exists: page_rows 100 gives (100 + 31) / 32 = 4
  // buckets, and a page of 0 rows still gets 1.
  const int buckets = std::max(1, (page_rows + MarkerRows::kBucketRows - 1) /
                                      MarkerRows::kBucketRows);
  // A band's own transform may round a marker's place otherwise by far less than the row more
  // allowed at either end.
  const double first = -extent.height - 1;
  const double last = page_rows + 1;
  // Returns -1 for a marker that cannot reach the page. A NaN start fails both comparisons and
  // lands here too. Starts above row 0 clamp into bucket 0 and those past the bottom clamp into
  // the last: start -5 gives floor(-5 / 32) = -1, which clamps to 0, and start 70.5 gives bucket
  // 2.
  auto bucket_of = [&](const core::Point& at) -> int {
    const double start = transform[1] * at.x + transform[3] * at.y + transform[5] + extent.top;
    if (!(start > first && start < last)) return -1;
    return std::clamp(static_cast<int>(std::floor(start / MarkerRows::kBucketRows)), 0,
                      buckets - 1);
  };
  // Counted, then filled in order: each bucket lists its markers in the series' order.
  rows.starts.assign(static_cast<size_t>(buckets) + 1, 0);
  std::vector<int> bucket(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    bucket[i] = bucket_of(positions[i]);
    if (bucket[i] >= 0) ++rows.starts[bucket[i] + 1];
  }
  // Prefix sum: starts[k] becomes the first slot of bucket k, and starts[buckets] becomes the
  // total.
  for (int k = 0; k < buckets; ++k) rows.starts[k + 1] += rows.starts[k];
  rows.markers.resize(rows.starts[buckets]);
  // One write cursor per bucket, taken from the bucket starts. Filling in index order keeps each
  // bucket ascending.
  std::vector<uint32_t> next(rows.starts.begin(), rows.starts.end() - 1);
  for (size_t i = 0; i < positions.size(); ++i) {
    if (bucket[i] >= 0) rows.markers[next[bucket[i]]++] = static_cast<uint32_t>(i);
  }
  return rows;
}

std::optional<std::vector<uint32_t>> band_markers(const MarkerRows& rows,
                                                  const core::Affine& transform, int height) {
  // The band's first row in page rows, since its transform is the page's moved up: page_y 0 and a
  // band translation of -256 give top 256.
  const double top = rows.page_y - transform[5];
  if (rows.bucket_count() == 0 || !std::isfinite(top)) return std::nullopt;
  const double reach_top = top - rows.extent.height - 1;
  const double reach_bottom = top + height + 1;
  const int last = static_cast<int>(rows.bucket_count()) - 1;
  // With top 256, height 64 and an extent 10 tall, the rows span 245 to 321, so buckets 7 to 10
  // are read, clamped to the last bucket.
  const int from = to_int_clamped(std::floor(reach_top / MarkerRows::kBucketRows), 0, last);
  const int to = to_int_clamped(std::floor(reach_bottom / MarkerRows::kBucketRows), 0, last);
  std::vector<uint32_t> markers;
  for (int k = from; k <= to; ++k) {
    const size_t middle = markers.size();
    markers.insert(markers.end(), rows.markers.begin() + rows.starts[k],
                   rows.markers.begin() + rows.starts[k + 1]);
    // Each bucket is ascending, so merging after each append keeps the whole list in series order
    // across buckets.
    std::inplace_merge(markers.begin(), markers.begin() + middle, markers.end());
  }
  return markers;
}

}  // namespace kestrine::raster
