#include "render_raster/raster_path.h"

#include <cmath>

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

RasterStroke to_raster_stroke(const core::StrokeStyle& style) {
  RasterStroke stroke;
  stroke.width = to_float(style.width);
  switch (style.cap) {
    case core::LineCap::Butt: stroke.cap = CAIRO_LINE_CAP_BUTT; break;
    case core::LineCap::Round: stroke.cap = CAIRO_LINE_CAP_ROUND; break;
    case core::LineCap::Square: stroke.cap = CAIRO_LINE_CAP_SQUARE; break;
  }
  switch (style.join) {
    case core::LineJoin::Miter: stroke.join = CAIRO_LINE_JOIN_MITER; break;
    case core::LineJoin::Round: stroke.join = CAIRO_LINE_JOIN_ROUND; break;
    case core::LineJoin::Bevel: stroke.join = CAIRO_LINE_JOIN_BEVEL; break;
  }
  if (style.dash && core::dash_is_drawable(*style.dash)) {
    stroke.dash.assign(style.dash->begin(), style.dash->end());
  }
  return stroke;
}

void set_color(cairo_t* cr, const core::Color& c) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

void apply_stroke(cairo_t* cr, const RasterStroke& stroke, double dash_offset) {
  cairo_set_line_width(cr, stroke.width);
  cairo_set_line_cap(cr, stroke.cap);
  cairo_set_line_join(cr, stroke.join);
  cairo_set_miter_limit(cr, kMiterLimit);
  cairo_set_dash(cr, stroke.dash.data(), static_cast<int>(stroke.dash.size()), dash_offset);
}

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

cairo_matrix_t to_cairo_matrix(const core::Affine& t) {
  cairo_matrix_t matrix;
  auto f = [](double v) { return static_cast<double>(to_float(v)); };
  cairo_matrix_init(&matrix, f(t[0]), f(t[1]), f(t[2]), f(t[3]), f(t[4]), f(t[5]));
  return matrix;
}

bool drawable_matrix(const cairo_matrix_t& matrix) {
  for (double v : {matrix.xx, matrix.yx, matrix.xy, matrix.yy, matrix.x0, matrix.y0}) {
    if (!std::isfinite(v)) return false;
  }
  cairo_matrix_t inverse = matrix;
  return cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS;
}

bool set_path(cairo_t* cr, const RasterPath& path) {
  cairo_new_path(cr);
  bool in_range = true;
  auto point = [&](float x, float y) {
    double dx = x, dy = y;
    cairo_user_to_device(cr, &dx, &dy);
    if (!(std::fabs(dx) <= kMaxDeviceCoordinate && std::fabs(dy) <= kMaxDeviceCoordinate)) {
      in_range = false;
    }
  };
  for (const auto& e : path.elements) {
    for (int k = 0; k < point_count(e.kind); ++k) point(e.x[k], e.y[k]);
    if (!in_range) return false;
    switch (e.kind) {
      case Kind::MoveTo: cairo_move_to(cr, e.x[0], e.y[0]); break;
      case Kind::LineTo: cairo_line_to(cr, e.x[0], e.y[0]); break;
      case Kind::QuadTo: {
        // cairo has no quadratic segments: the exact cubic with controls at 2/3 of the way.
        double x0, y0;
        cairo_get_current_point(cr, &x0, &y0);
        cairo_curve_to(cr, x0 + 2.0 / 3.0 * (e.x[0] - x0), y0 + 2.0 / 3.0 * (e.y[0] - y0),
                       e.x[1] + 2.0 / 3.0 * (e.x[0] - e.x[1]),
                       e.y[1] + 2.0 / 3.0 * (e.y[0] - e.y[1]), e.x[1], e.y[1]);
        break;
      }
      case Kind::CubicTo:
        cairo_curve_to(cr, e.x[0], e.y[0], e.x[1], e.y[1], e.x[2], e.y[2]);
        break;
      case Kind::Close: cairo_close_path(cr); break;
    }
  }
  return true;
}

}  // namespace kestrine::raster
