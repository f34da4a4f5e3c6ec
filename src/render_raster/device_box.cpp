/*
 * Maps each point of a path, control points included, through a transform into device bounds, then
 * turns those bounds into a clamped integer pixel box grown by a margin.
 */
#include "render_raster/device_box.h"

#include "util/float_cast.h"

namespace kestrine::raster {

Bounds path_bounds(const core::Path& path, const core::Affine& t) {
  Bounds b;
  for (const auto& e : path) {
    for (int k = 0; k < e.point_count(); ++k) b.add(t, e.p[k].x, e.p[k].y);
  }
  return b;
}

Box pixel_box(const Bounds& b, double margin) {
  constexpr int kFar = 1000000000;  // far beyond any target, and still safe to add margins to
  auto clamp_int = [](double v) { return to_int_clamped(v, -kFar, kFar); };
  // Bounds that are still infinite, because no point was added, or that hold NaN fail this test
  // and give the empty box.
  if (!(b.x0 <= b.x1 && b.y0 <= b.y1)) return {};
  // E.g. x0 10.3 with margin 2: floor(8.3) is 8, less one for anti-aliasing gives 7.
  return {clamp_int(std::floor(b.x0 - margin)) - 1, clamp_int(std::floor(b.y0 - margin)) - 1,
          clamp_int(std::ceil(b.x1 + margin)) + 1, clamp_int(std::ceil(b.y1 + margin)) + 1};
}

}  // namespace kestrine::raster
