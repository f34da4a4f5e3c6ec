// Where the markers of a series lie on a banded page, so that a band visits only the markers
// that can reach it rather than every marker of the series. Bucket k lists, in the series' order,
// the markers whose first row under the page transform lies in rows [k, k + 1) * kBucketRows
// (the first and last buckets also take those above and below the page that can still reach
// it). Built once before the bands start, for stamped series and for series drawn marker by
// marker alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/scene.h"

namespace kestrine::raster {

// The rows a marker may touch around its device y: [y + top, y + top + height), slack included.
struct MarkerExtent {
  double top = 0;
  double height = 0;
};

struct MarkerRows {
  static constexpr int kBucketRows = 32;
  double page_y = 0;  // the y translation of the page transform they were placed under
  MarkerExtent extent;
  std::vector<uint32_t> starts;  // bucket k is markers[starts[k], starts[k + 1])
  std::vector<uint32_t> markers;

  size_t bucket_count() const { return starts.empty() ? 0 : starts.size() - 1; }
};

// The markers at `positions` by the rows of a page `page_rows` tall where they start, under
// `transform`; markers that cannot reach the page, or whose device point is not finite, are in
// no bucket. Throws std::bad_alloc for more markers than 32-bit indices count.
MarkerRows marker_rows(MarkerExtent extent, const std::vector<core::Point>& positions,
                       const core::Affine& transform, int page_rows);

// The markers that can reach the `height` rows of a target drawn under `transform` (the page's
// moved up by the target's first row), in the series' order; nothing when `rows` holds no
// buckets, and every marker may reach it.
std::optional<std::vector<uint32_t>> band_markers(const MarkerRows& rows,
                                                  const core::Affine& transform, int height);

}  // namespace kestrine::raster
