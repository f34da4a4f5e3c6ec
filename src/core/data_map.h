// The data-to-page map shared by lines, bands and markers: each coordinate goes through its
// axis scale and then an affine map, d = a * f(v) + b. A value the scale cannot place (NaN, or
// outside its domain) or an affine result that overflows makes the point unplottable, so all
// three callers drop the same points.
#pragma once

#include <cmath>
#include <optional>

#include "core/path.h"
#include "core/scale.h"

namespace kestrine::core {

struct DataMap {
  ScaleFn x_scale;
  ScaleFn y_scale;
  double ax = 1, bx = 0;
  double ay = 1, by = 0;

  // The page point of data (x, y), or nothing when either coordinate is not finite.
  std::optional<Point> page_point(double x, double y) const {
    const Point p = mapped(x, y);
    if (!plottable(p)) return std::nullopt;
    return p;
  }

  // The page point of data (x, y), finite or not: for loops that drop points without a branch.
  Point mapped(double x, double y) const {
    return {ax * x_scale.forward(x) + bx, ay * y_scale.forward(y) + by};
  }
  // The page points of `count` data points, finite or not: the values mapped() gives, by the same
  // operations (callers map a kept point again with mapped()). Each scale is chosen once for the
  // whole block, so linear axes map in vector registers.
  void map_points(const double* xs, const double* ys, size_t count, Point* out) const {
    for (size_t k = 0; k < count; ++k) out[k].x = xs[k];
    for (size_t k = 0; k < count; ++k) out[k].y = ys[k];
    if (x_scale.kind != ScaleKind::Linear) {
      for (size_t k = 0; k < count; ++k) out[k].x = x_scale.forward(out[k].x);
    }
    if (y_scale.kind != ScaleKind::Linear) {
      for (size_t k = 0; k < count; ++k) out[k].y = y_scale.forward(out[k].y);
    }
    for (size_t k = 0; k < count; ++k) out[k] = {ax * out[k].x + bx, ay * out[k].y + by};
  }
  static bool plottable(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
};

}  // namespace kestrine::core
