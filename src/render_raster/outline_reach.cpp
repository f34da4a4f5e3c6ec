#include "render_raster/outline_reach.h"

#include <algorithm>
#include <cmath>

namespace kestrine::raster {
namespace {

// How far a stroke of `width` may reach beyond its path in device pixels: half the width, times
// the longest miter or square-cap corner, times the largest stretch of the transform.
double stroke_reach(double width, const core::Affine& t) {
  return 0.5 * std::fabs(width) * std::max(kMiterLimit, std::sqrt(2.0)) * stretch(t) *
         std::sqrt(2.0);
}

}  // namespace

double paint_reach(const OutlinePaint& paint, const core::Affine& transform) {
  return paint.stroke ? stroke_reach(paint.stroke->width, transform) : 0.0;
}

DeviceWindow outline_window(const Box& box, double reach) {
  const double grown = reach + kWindowMarginPixels;
  return {box.x0 - grown, box.y0 - grown, box.x1 + grown, box.y1 + grown};
}

}  // namespace kestrine::raster
