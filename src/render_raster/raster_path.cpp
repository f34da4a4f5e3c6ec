#include "render_raster/raster_path.h"

#include <algorithm>
#include <cmath>


#include "render_raster/canvas.h"
#include "util/float_cast.h"

namespace kestrine::raster {
namespace {

using Kind = core::PathElement::Kind;

int point_count(Kind kind) { return core::PathElement::points_of(kind); }

}  // namespace

std::optional<RasterPath> to_raster_path(const core::Path& path) {
  RasterPath out;
  out.elements.reserve(path.size());
  float start_x = 0, start_y = 0;  // start of the current subpath
  bool after_close = false;
  size_t points = 0;
  for (const auto& element : path) {
    if (element.kind == Kind::Close) {
      // A close before anything is drawn, or right after another, closes nothing; dropping it
      // keeps every converted path starting with a move-to.
      if (out.elements.empty() || out.elements.back().kind == Kind::Close) continue;
      out.elements.push_back({Kind::Close, {}, {}});
      after_close = true;
      continue;
    }
    RasterPath::Element converted{element.kind, {}, {}};
    for (int k = 0; k < point_count(element.kind); ++k) {
      converted.x[k] = to_float(element.p[k].x);
      converted.y[k] = to_float(element.p[k].y);
      if (!std::isfinite(converted.x[k]) || !std::isfinite(converted.y[k])) return std::nullopt;
    }
    if (element.kind == Kind::MoveTo) {
      if (!out.elements.empty() && out.elements.back().kind == Kind::MoveTo) {
        out.elements.back() = converted;  // a move-to right after a move-to replaces it
        --points;
      } else {
        out.elements.push_back(converted);
      }
      start_x = converted.x[0];
      start_y = converted.y[0];
      after_close = false;
      ++points;
      continue;
    }
    // A drawing element needs a current point: after a close it is the closed subpath's
    // start, at the very beginning it is the origin.
    if (out.elements.empty() || after_close) {
      out.elements.push_back({Kind::MoveTo, {start_x}, {start_y}});
      ++points;
      after_close = false;
    }
    out.elements.push_back(converted);
    points += static_cast<size_t>(point_count(element.kind));
  }
  if (points < 2) return std::nullopt;
  return out;
}

std::optional<RasterPath> flattened_path(const core::Path& path, const core::Affine& transform,
                                         const core::DeviceWindow& window) {
  if (!core::has_curves(path)) return to_raster_path(path);
  return to_raster_path(core::flattened(path, transform, kCurveFlatness, window));
}

RasterStroke to_raster_stroke(const core::StrokeStyle& style) {
  RasterStroke stroke;
  stroke.width = to_float(style.width);
  switch (style.cap) {
    case core::LineCap::Butt: stroke.cap = BL_STROKE_CAP_BUTT; break;
    case core::LineCap::Round: stroke.cap = BL_STROKE_CAP_ROUND; break;
    case core::LineCap::Square: stroke.cap = BL_STROKE_CAP_SQUARE; break;
  }
  switch (style.join) {
    case core::LineJoin::Miter: stroke.join = BL_STROKE_JOIN_MITER_BEVEL; break;
    case core::LineJoin::Round: stroke.join = BL_STROKE_JOIN_ROUND; break;
    case core::LineJoin::Bevel: stroke.join = BL_STROKE_JOIN_BEVEL; break;
  }
  if (style.dash && core::dash_is_drawable(*style.dash)) stroke.dash = *style.dash;
  return stroke;
}

BLRgba32 to_bl_color(const core::Color& c) { return BLRgba32(c.r, c.g, c.b, c.a); }

OutlinePaint outline_paint(const std::optional<core::Color>& fill, bool even_odd,
                           const std::optional<core::StrokeStyle>& stroke) {
  OutlinePaint paint{fill, even_odd, std::nullopt, {}};
  if (stroke) {
    RasterStroke converted = to_raster_stroke(*stroke);
    if (std::isfinite(converted.width) && converted.width > 0) {
      paint.stroke = std::move(converted);
      paint.stroke_color = stroke->color;
    }
  }
  return paint;
}

BLMatrix2D to_bl_matrix(const core::Affine& t) {
  auto f = [](double v) { return static_cast<double>(to_float(v)); };
  return BLMatrix2D(f(t[0]), f(t[1]), f(t[2]), f(t[3]), f(t[4]), f(t[5]));
}

bool drawable_matrix(const BLMatrix2D& matrix) {
  for (double v : matrix.m) {
    if (!std::isfinite(v)) return false;
  }
  const double det = matrix.determinant();
  return det != 0 && std::isfinite(1 / det);
}

core::Path dashed_path(const core::Path& path, const RasterStroke& stroke,
                       const core::Affine& t, const core::DeviceWindow& window) {
  double period = 0, on = 0;
  for (size_t k = 0; k < stroke.dash.size(); ++k) {
    period += stroke.dash[k];
    if (k % 2 == 0) on += stroke.dash[k];
  }
  // The least a user length is stretched to in device pixels: |det| over the largest stretch,
  // which the root of the squared entries bounds from above.
  const double shrink = std::fabs(t[0] * t[3] - t[1] * t[2]) /
                        std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2] + t[3] * t[3]);
  if (period * shrink >= kMinDashPeriodPixels) {
    return core::dash_path(path, stroke.dash, t, window, kCurveFlatness);
  }
  const double coarse = kMinDashPeriodPixels / shrink;
  const float average[2] = {to_float(coarse * on / period),
                            to_float(coarse * (period - on) / period)};
  return core::dash_path(path, average, t, window, kCurveFlatness);
}

BLPath to_bl_path(const RasterPath& path) {
  BLPath out;
  out.reserve(path.elements.size() * 3);
  for (const auto& e : path.elements) {
    switch (e.kind) {
      case Kind::MoveTo: out.moveTo(e.x[0], e.y[0]); break;
      case Kind::LineTo: out.lineTo(e.x[0], e.y[0]); break;
      case Kind::QuadTo: out.quadTo(e.x[0], e.y[0], e.x[1], e.y[1]); break;
      case Kind::CubicTo: out.cubicTo(e.x[0], e.y[0], e.x[1], e.y[1], e.x[2], e.y[2]); break;
      case Kind::Close: out.close(); break;
    }
  }
  return out;
}

}  // namespace kestrine::raster
