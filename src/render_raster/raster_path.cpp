#include "render_raster/raster_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <utility>

#include "render_raster/canvas.h"
#include "util/float_cast.h"

namespace kestrine::raster {
namespace {

using Kind = core::PathElement::Kind;

int point_count(Kind kind) { return core::PathElement::points_of(kind); }

// How far a cap lengthens a dash at each end, on average over the pen's width: half the width
// for a square cap, the half disc's area over the width (pi w / 8) for a round one.
double cap_extension(const RasterStroke& stroke) {
  switch (stroke.cap) {
    case BL_STROKE_CAP_SQUARE: return 0.5 * stroke.width;
    case BL_STROKE_CAP_ROUND: return std::numbers::pi * stroke.width / 8;
    default: return 0;
  }
}

// The share of a line that the dashes of `stroke`, lengthened by their caps, cover: the length
// of their union over one period, divided by the period.
double dash_coverage(const RasterStroke& stroke) {
  const std::vector<float>& dash = stroke.dash;
  const double period = std::accumulate(dash.begin(), dash.end(), 0.0);
  const double cap = cap_extension(stroke);
  std::vector<std::pair<double, double>> spans;  // within [0, period)
  double at = 0;
  for (size_t k = 0; k < dash.size(); k += 2) {
    const double length = dash[k] + 2 * cap;
    if (length >= period) return 1;
    double start = std::fmod(at - cap, period);
    if (start < 0) start += period;
    if (start + length <= period) {
      spans.emplace_back(start, start + length);
    } else {
      spans.emplace_back(start, period);
      spans.emplace_back(0, start + length - period);
    }
    at += dash[k] + dash[k + 1];
  }
  std::sort(spans.begin(), spans.end());
  double covered = 0, reached = 0;
  for (const auto& [begin, end] : spans) {
    covered += std::max(0.0, end - std::max(begin, reached));
    reached = std::max(reached, end);
  }
  return std::min(1.0, covered / period);
}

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
                                         const DeviceWindow& window) {
  if (!has_curves(path)) return to_raster_path(path);
  return to_raster_path(flattened(path, transform, kCurveFlatness, window));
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

void resolve_fine_dashes(OutlinePaint& paint, const core::Affine& transform) {
  if (!paint.stroke || paint.stroke->dash.empty()) return;
  const std::vector<float>& dash = paint.stroke->dash;
  const double period = std::accumulate(dash.begin(), dash.end(), 0.0);
  if (period * least_stretch(transform) >= kFinestDashPeriodPixels) return;
  const double alpha = paint.stroke_color.a * dash_coverage(*paint.stroke);
  paint.stroke_color.a = static_cast<uint8_t>(std::lround(alpha));
  paint.stroke->dash.clear();
}

void dash_pieces(const core::Path& path, const RasterStroke& stroke, const core::Affine& t,
                 const DeviceWindow& window, const std::function<void(core::Path&)>& take) {
  dash_path(path, stroke.dash, t, window, kCurveFlatness, kDashPieceElements, take);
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
