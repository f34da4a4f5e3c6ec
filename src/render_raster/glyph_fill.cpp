#include "render_raster/glyph_fill.h"

#include <algorithm>
#include <cmath>

#include "render_raster/flatten.h"
#include "render_raster/blend.h"
#include "util/float_cast.h"

namespace kestrine::raster {
namespace {

using Kind = core::PathElement::Kind;

// How far a flattened curve may stray from the true one, in device pixels: the general path
// fill's tolerance, so that glyphs and paths are equally smooth.
constexpr double kFlatness = 0.1;
// Rows of cells filled per pass: any glyph of an ordinary size in one pass, while the scratch
// of a glyph larger than the page stays proportional to the target's width.
constexpr int kStripRows = 64;

}  // namespace

void GlyphFiller::add_edge(double x0, double y0, double x1, double y1) {
  if (y0 != y1) edges_.push_back({x0, y0, x1, y1});
}

// A curve beside the target counts only by the rows it crosses with the sign of its direction,
// as its chord does, and one above or below the rows filled counts for nothing, as its chord
// does: the target's columns and the rows bound the window.
void GlyphFiller::add_curve(const Curve& curve, const DeviceWindow& window) {
  chords_.clear();
  append_chords(curve, core::kIdentity, kFlatness, window, chords_);
  Point current = curve.points[0];
  for (const Point& next : chords_) {
    add_edge(current.x, current.y, next.x, next.y);
    current = next;
  }
}

void GlyphFiller::flatten(const RasterPath& outline, const core::Affine& transform, int width,
                          RowRange rows) {
  edges_.clear();
  const DeviceWindow window{0, double(rows.y0), double(width), double(rows.y1)};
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
        add_curve(Curve{{current, c, p}, 3}, window);
        current = p;
        break;
      }
      case Kind::CubicTo: {
        const Point c1 = device(e.x[0], e.y[0]), c2 = device(e.x[1], e.y[1]);
        const Point p = device(e.x[2], e.y[2]);
        add_curve(Curve{{current, c1, c2, p}, 4}, window);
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
  flatten(outline, transform, target.width, rows);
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
