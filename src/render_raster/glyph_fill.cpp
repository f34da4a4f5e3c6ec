#include "render_raster/glyph_fill.h"

#include <algorithm>
#include <cmath>

#include "render_raster/blend.h"
#include "util/float_cast.h"

namespace kestrine::raster {
namespace {

using Kind = core::PathElement::Kind;

// How far a flattened curve may stray from the true one, in device pixels: the general path
// fill's tolerance, so that glyphs and paths are equally smooth.
constexpr double kFlatness = 0.1;
// At most this many edges per curve. Wang's bound needs about 8,700 for a curve ten million
// pixels across at kFlatness; beyond that the curve is far larger than any target and a coarser
// line off the target changes nothing on it.
constexpr int kMaxCurveEdges = 16384;
// Rows of cells filled per pass: any glyph of an ordinary size in one pass, while the scratch
// of a glyph larger than the page stays proportional to the target's width.
constexpr int kStripRows = 64;

// Halvings of a curve too large for its uniform flattening before its pieces are flattened as
// they are: 2^40 pieces resolve a curve a trillion pixels long to under a pixel.
constexpr int kMaxCurveSplits = 40;

// Pieces for a uniform flattening of a curve whose largest second difference is `bend`, by
// Wang's bound: `factor` is 1/4 for quadratic and 3/4 for cubic curves.
int curve_edges(double bend, double factor) {
  // A bend that is not finite (a glyph beyond the double range) gives one edge; the outline
  // is then dropped as not finite anyway.
  return to_int_clamped(std::ceil(std::sqrt(factor * bend / kFlatness)), 1, kMaxCurveEdges);
}

}  // namespace

GlyphFiller::Point GlyphFiller::Curve::at(double t) const {
  const double u = 1 - t;
  const Point* q = points.data();
  if (count == 3) {
    return {u * u * q[0].x + 2 * u * t * q[1].x + t * t * q[2].x,
            u * u * q[0].y + 2 * u * t * q[1].y + t * t * q[2].y};
  }
  const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * q[0].x + b * q[1].x + c * q[2].x + d * q[3].x,
          a * q[0].y + b * q[1].y + c * q[2].y + d * q[3].y};
}

// De Casteljau's construction at t = 1/2.
std::pair<GlyphFiller::Curve, GlyphFiller::Curve> GlyphFiller::Curve::halves() const {
  auto mid = [](const Point& a, const Point& b) { return Point{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  std::array<Point, 4> level = points;
  Curve head{{}, count}, tail{{}, count};
  for (size_t k = 0; k < count; ++k) {
    head.points[k] = level[0];
    tail.points[count - 1 - k] = level[count - 1 - k];
    for (size_t j = 0; j + 1 < count - k; ++j) level[j] = mid(level[j], level[j + 1]);
  }
  return {head, tail};
}

// A curve that its uniform flattening resolves is flattened so, the same in every band and tile.
// One beyond that is far larger than any target: it is halved, and the pieces wholly right of
// the target, which cover nothing in it, or wholly left of it, which count only by the rows they
// cross with the sign of their direction as their chord does, become chords; only the pieces
// across the target are flattened.
void GlyphFiller::add_curve(const Curve& curve, int width, int depth) {
  const int edges = uniform_edges(curve);
  if (edges < kMaxCurveEdges || depth == kMaxCurveSplits) {
    flatten_uniformly(curve, edges);
    return;
  }
  double left = curve.points[0].x, right = left;
  for (size_t k = 1; k < curve.count; ++k) {
    left = std::min(left, curve.points[k].x);
    right = std::max(right, curve.points[k].x);
  }
  if (!(right > 0 && left < width)) {  // wholly beside the target, or not finite
    const Point& first = curve.points[0];
    const Point& last = curve.points[curve.count - 1];
    add_edge(first.x, first.y, last.x, last.y);
    return;
  }
  const auto [head, tail] = curve.halves();
  add_curve(head, width, depth + 1);
  add_curve(tail, width, depth + 1);
}

int GlyphFiller::uniform_edges(const Curve& curve) {
  const Point* q = curve.points.data();
  auto second_difference = [&](size_t k) {
    return std::hypot(q[k].x - 2 * q[k + 1].x + q[k + 2].x, q[k].y - 2 * q[k + 1].y + q[k + 2].y);
  };
  return curve.count == 3
             ? curve_edges(second_difference(0), 0.25)
             : curve_edges(std::max(second_difference(0), second_difference(1)), 0.75);
}

void GlyphFiller::flatten_uniformly(const Curve& curve, int n) {
  Point current = curve.points[0];
  for (int k = 1; k <= n; ++k) {
    const Point next = curve.at(static_cast<double>(k) / n);
    add_edge(current.x, current.y, next.x, next.y);
    current = next;
  }
}

void GlyphFiller::add_edge(double x0, double y0, double x1, double y1) {
  if (y0 != y1) edges_.push_back({x0, y0, x1, y1});
}

void GlyphFiller::flatten(const RasterPath& outline, const core::Affine& transform,
                          int width) {
  edges_.clear();
  const BLMatrix2D m = to_bl_matrix(transform);
  bool finite = true;
  auto device = [&](float x, float y) {
    const Point p{m.m00 * x + m.m10 * y + m.m20, m.m01 * x + m.m11 * y + m.m21};
    finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
    return p;
  };
  Point start = device(0, 0), current = start;
  for (const auto& e : outline.elements) {
    switch (e.kind) {
      case Kind::MoveTo:
        add_edge(current.x, current.y, start.x, start.y);  // an open subpath fills closed
        start = current = device(e.x[0], e.y[0]);
        break;
      case Kind::LineTo: {
        const Point p = device(e.x[0], e.y[0]);
        add_edge(current.x, current.y, p.x, p.y);
        current = p;
        break;
      }
      case Kind::QuadTo: {
        const Point c = device(e.x[0], e.y[0]), p = device(e.x[1], e.y[1]);
        add_curve(Curve{{current, c, p}, 3}, width);
        current = p;
        break;
      }
      case Kind::CubicTo: {
        const Point c1 = device(e.x[0], e.y[0]), c2 = device(e.x[1], e.y[1]);
        const Point p = device(e.x[2], e.y[2]);
        add_curve(Curve{{current, c1, c2, p}, 4}, width);
        current = p;
        break;
      }
      case Kind::Close:
        add_edge(current.x, current.y, start.x, start.y);
        current = start;
        break;
    }
  }
  add_edge(current.x, current.y, start.x, start.y);
  if (!finite) edges_.clear();
}

// Adds the signed areas of `edge` to the cells of rows [row0, row1) between the columns
// x_left and x_right (the cells hold row - row0 and x - x_left).
void GlyphFiller::accumulate(const Edge& edge, int x_left, int x_right, int row0, int row1) {
  double ax = edge.x0, ay = edge.y0, bx = edge.x1, by = edge.y1;
  float direction = 1;
  if (ay > by) {
    std::swap(ax, bx);
    std::swap(ay, by);
    direction = -1;
  }
  const int first = to_int_clamped(std::floor(ay), row0, row1);
  const int last = to_int_clamped(std::ceil(by), row0, row1);
  const double dxdy = (bx - ax) / (by - ay);
  const double width = x_right - x_left;
  for (int row = first; row < last; ++row) {
    // The piece of the edge within this row, from its own endpoints, whatever rows came first.
    const double ya = std::max<double>(row, ay), yb = std::min<double>(row + 1, by);
    if (!(yb > ya)) continue;
    double xa = ax + (ya - ay) * dxdy - x_left, xb = ax + (yb - ay) * dxdy - x_left;
    float d = static_cast<float>(yb - ya) * direction;
    float* cells = &cells_[static_cast<size_t>(row - row0) * (strip_width_ + 1)];
    // Left of the target the piece becomes an edge along its left side; right of it, nothing.
    if (xa > xb) std::swap(xa, xb);  // the covered area does not depend on the direction
    if (xb <= 0) {
      cells[0] += d;
      continue;
    }
    if (xa >= width) continue;
    const double span = xb - xa;
    if (xa < 0) {
      const double outside = -xa / span;
      cells[0] += d * static_cast<float>(outside);
      d *= static_cast<float>(1 - outside);
      xa = 0;
    }
    if (xb > width) {
      d *= static_cast<float>((width - xa) / (xb - xa));
      xb = width;
    }
    const int i0 = static_cast<int>(xa);
    const int i1 = static_cast<int>(std::ceil(xb));
    if (i1 <= i0 + 1) {
      const float middle = static_cast<float>(0.5 * (xa + xb) - i0);
      cells[i0] += d * (1 - middle);
      cells[i0 + 1] += d * middle;
      continue;
    }
    // Crossing several cells: the area left of the edge grows quadratically in the first and
    // last cell and linearly in between.
    const double s = 1 / (xb - xa);
    const double f0 = xa - i0, a0 = 0.5 * s * (1 - f0) * (1 - f0);
    const double f1 = xb - i1 + 1, am = 0.5 * s * f1 * f1;
    cells[i0] += static_cast<float>(d * a0);
    if (i1 == i0 + 2) {
      cells[i0 + 1] += static_cast<float>(d * (1 - a0 - am));
    } else {
      const double a1 = s * (1.5 - f0);
      cells[i0 + 1] += static_cast<float>(d * (a1 - a0));
      for (int i = i0 + 2; i < i1 - 1; ++i) cells[i] += static_cast<float>(d * s);
      const double a2 = a1 + (i1 - i0 - 3) * s;
      cells[i1 - 1] += static_cast<float>(d * (1 - a2 - am));
    }
    cells[i1] += static_cast<float>(d * am);
  }
}

void GlyphFiller::fill(const PixelTarget& target, const CoverageMask* mask, RowRange rows,
                       const RasterPath& outline, const core::Affine& transform,
                       const core::Color& color) {
  flatten(outline, transform, target.width);
  if (edges_.empty()) return;
  double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
  for (const Edge& e : edges_) {
    left = std::min({left, e.x0, e.x1});
    right = std::max({right, e.x0, e.x1});
    top = std::min({top, e.y0, e.y1});
    bottom = std::max({bottom, e.y0, e.y1});
  }
  // Columns from the outline's box (the same for every band), cut to the target.
  const int x_left = to_int_clamped(std::floor(left), 0, target.width);
  const int x_right = to_int_clamped(std::floor(right) + 1, 0, target.width);
  const int y_top = to_int_clamped(std::floor(top), rows.y0, rows.y1);
  const int y_end = to_int_clamped(std::ceil(bottom), rows.y0, rows.y1);
  if (x_left >= x_right || y_top >= y_end) return;

  strip_width_ = x_right - x_left;
  const uint32_t solid = tinted(255, color);
  const bool opaque = color.a == 255;  // a fully covered pixel then takes the colour as it is
  for (int row0 = y_top; row0 < y_end; row0 += kStripRows) {
    const int row1 = std::min(y_end, row0 + kStripRows);
    cells_.assign(static_cast<size_t>(row1 - row0) * (strip_width_ + 1), 0.0f);
    for (const Edge& e : edges_) accumulate(e, x_left, x_right, row0, row1);
    for (int row = row0; row < row1; ++row) {
      const float* cells = &cells_[static_cast<size_t>(row - row0) * (strip_width_ + 1)];
      uint32_t* pixels = target.pixels + static_cast<size_t>(row) * target.stride + x_left;
      const uint8_t* coverage = mask ? mask->data + static_cast<size_t>(row) * mask->stride +
                                           x_left
                                     : nullptr;
      float area = 0;
      for (int i = 0; i < strip_width_; ++i) {
        area += cells[i];
        uint32_t m = static_cast<uint32_t>(std::min(1.0f, std::fabs(area)) * 255.0f + 0.5f);
        if (coverage != nullptr) m = div255(m * coverage[i]);
        if (m == 0) continue;
        if (m == 255 && opaque) {
          pixels[i] = solid;
          continue;
        }
        const uint32_t source = m == 255 ? solid : tinted(m, color);
        if (source != 0) pixels[i] = over(source, pixels[i]);
      }
    }
  }
}

}  // namespace kestrine::raster
