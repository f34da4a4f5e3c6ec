// A stroke outline shared by all bands, its pieces sorted by the device rows where they start,
// so that each band fills only the pieces that can reach it. Leaving out pieces that do not
// cross a band's rows changes none of its pixels.
#pragma once

#include <blend2d.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/scene.h"
#include "render_raster/device_box.h"
#include "render_raster/render.h"

namespace kestrine::raster {

class StrokeRows {
 public:
  // `outline` drawn under `transform`. Rows are measured under its linear part: bands differ
  // from each other by a translation only.
  StrokeRows(const BLPath& outline, const core::Affine& transform);

  // Adds to `path` the pieces that may cross the rows of `box` of a drawing under `transform`.
  // Returns true instead, with `path` unchanged, when one piece alone covers the whole box:
  // every piece is wound the same way, so the others can only add to a box already covered.
  bool gather(const Box& box, const core::Affine& transform, BLPath& path) const;

 private:
  // The pieces that start in kBucketRows rows, and the lowest row any of them reaches.
  struct Bucket {
    int64_t index;
    double bottom;
    size_t start, end;  // in `sorted_`
  };

  // A quarter of a band: a band then takes few pieces that end above it.
  static constexpr double kBucketRows = kBandRows / 4.0;

  static int64_t index(double y);

  BLPath sorted_;
  double tallest_ = 0;  // piece, in rows
  std::vector<Bucket> buckets_;  // by the first row of their pieces / kBucketRows, ascending
};

}  // namespace kestrine::raster
