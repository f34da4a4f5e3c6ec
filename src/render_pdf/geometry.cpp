/*
 * Does the arithmetic behind Transform, Rect and Path in doubles: composing and inverting affine
 * maps, measuring their largest stretch, and boxing rectangles and paths. inverse divides by the
 * determinant, so callers check invertible first.
 */
#include "render_pdf/geometry.h"

#include <algorithm>
#include <cmath>

namespace kestrine::pdf {

// The result is this matrix times m, so m acts first. Example: this scales by 2 (a = d = 2) and m
// moves by e = 3, so the result moves by 2 * 3 = 6.
Transform Transform::then_after(const Matrix& m) const {
  return {a * m.a + c * m.b,       b * m.a + d * m.b,       a * m.c + c * m.d,
          b * m.c + d * m.d,       a * m.e + c * m.f + e,   b * m.e + d * m.f + f};
}

// The images of the unit x and y vectors are (a, b) and (c, d); a = 3, b = 4 gives 5.
double Transform::stretch() const { return std::max(std::hypot(a, b), std::hypot(c, d)); }

bool Transform::invertible() const {
  const double det = a * d - b * c;
  // The determinant is checked too, because products of large finite entries can overflow to
  // infinity.
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
         std::isfinite(e) && std::isfinite(f) && std::isfinite(det) && det != 0;
}

Transform Transform::inverse() const {
  const double det = a * d - b * c;
  return {d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
}

Rect transformed_bounds(const Transform& t, const Rect& r) {
  // The box starts inverted so the first corner sets it; all four corners are needed because a
  // rotation can put the extremes at any of them.
  Rect out{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (double x : {r.x0, r.x1}) {
    for (double y : {r.y0, r.y1}) {
      const double tx = t.a * x + t.c * y + t.e;
      const double ty = t.b * x + t.d * y + t.f;
      out = {std::min(out.x0, tx), std::min(out.y0, ty), std::max(out.x1, tx),
             std::max(out.y1, ty)};
    }
  }
  return out;
}

std::optional<Path> Path::from_elements(std::vector<Element> elements) {
  size_t points = 0;
  for (const Element& e : elements) {
    const int count = core::PathElement::points_of(e.kind);
    for (int k = 0; k < count; ++k) {
      if (!std::isfinite(e.x[k]) || !std::isfinite(e.y[k])) return std::nullopt;
    }
    points += static_cast<size_t>(count);
  }
  if (elements.size() < 2 || points < 2) return std::nullopt;
  return Path(std::move(elements));
}

Rect Path::bounds() const {
  Rect box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const Element& e : elements_) {
    for (int k = 0; k < core::PathElement::points_of(e.kind); ++k) {
      box = {std::min<double>(box.x0, e.x[k]), std::min<double>(box.y0, e.y[k]),
             std::max<double>(box.x1, e.x[k]), std::max<double>(box.y1, e.y[k])};
    }
  }
  return box;
}

}  // namespace kestrine::pdf
