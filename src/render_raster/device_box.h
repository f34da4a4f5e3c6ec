// Device-space bounds of geometry, and the integer pixel boxes around them that bound what a
// drawing may touch.
#pragma once

#include <algorithm>
#include <cmath>

#include "core/path.h"
#include "core/scene.h"

namespace kestrine::raster {

// An integer device-space box [x0, x1) x [y0, y1).
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  Box intersect(const Box& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

// Device-space bounds of points under a transform.
struct Bounds {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  void add(const core::Affine& t, double x, double y) {
    double dx = t[0] * x + t[2] * y + t[4];
    double dy = t[1] * x + t[3] * y + t[5];
    x0 = std::min(x0, dx);
    x1 = std::max(x1, dx);
    y0 = std::min(y0, dy);
    y1 = std::max(y1, dy);
  }
  double width() const { return x1 > x0 ? x1 - x0 : 0; }
  double height() const { return y1 > y0 ? y1 - y0 : 0; }
};

Bounds path_bounds(const core::Path& path, const core::Affine& t);

// The pixel box around device bounds grown by `margin` pixels (plus one for anti-aliasing).
Box pixel_box(const Bounds& b, double margin);

}  // namespace kestrine::raster
