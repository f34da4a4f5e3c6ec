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
    const double px = ax * x_scale.forward(x) + bx;
    const double py = ay * y_scale.forward(y) + by;
    if (!std::isfinite(px) || !std::isfinite(py)) return std::nullopt;
    return Point{px, py};
  }
};

}  // namespace kestrine::core
