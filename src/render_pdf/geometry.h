// The geometry the document builder draws: paths and transforms in 32-bit floats.
#pragma once

#include <optional>
#include <vector>

#include "core/path.h"

namespace kestrine::pdf {

// (x, y) -> (a x + c y + e, b x + d y + f), like a PDF matrix.
struct Matrix {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The matrix products are formed in doubles: they only decide sizes and precision, and the
// floats written to the file are the caller's own.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Transform of(const Matrix& m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }
  // The transform that applies `inner` first, then this one.
  Transform then_after(const Matrix& inner) const;
  // The largest factor by which the transform stretches a unit length along either axis.
  double stretch() const;
  // Whether the transform is finite and invertible.
  bool invertible() const;
  // The inverse; only for invertible transforms.
  Transform inverse() const;
};

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The bounding box of the four corners of `rect` under `t`.
Rect transformed_bounds(const Transform& t, const Rect& rect);

// A path the builder accepts: at least two elements and two points, every coordinate finite.
// A path with fewer points encloses and strokes nothing, but a reader would still paint a
// degenerate subpath as a dot under round caps.
class Path {
 public:
  struct Element {
    core::PathElement::Kind kind;
    float x[3];
    float y[3];
  };

  // The path of `elements`, or nothing when they break the rule above.
  static std::optional<Path> from_elements(std::vector<Element> elements);

  const std::vector<Element>& elements() const { return elements_; }
  // The box of every point, control points included, which holds the whole outline.
  Rect bounds() const;

 private:
  explicit Path(std::vector<Element> elements) : elements_(std::move(elements)) {}
  std::vector<Element> elements_;
};

}  // namespace kestrine::pdf
