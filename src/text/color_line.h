// The colours along a colour line of a glyph's paint, for the renderers that compute a
// gradient's colours themselves rather than hand its stops to a reader.
#pragma once

#include <vector>

#include "core/color.h"
#include "text/color_glyph.h"

namespace kestrine::text {

// `t` folded into [0, 1] as `extend` repeats a colour line beyond it.
double extended(Extend extend, double t);

// The colour a paint draws with for text of colour `foreground`: the text's red, green and
// blue where the paint says so, always with the paint's own alpha.
core::Color resolved(const PaintColor& color, const core::Color& foreground);

// A premultiplied colour, each part in [0, 1].
struct Premultiplied {
  double r = 0, g = 0, b = 0, a = 0;
};

// The colours of a line at any parameter, its extend mode applied and its stops interpolated in
// premultiplied colour. Made once for a gradient, then read at every point of it.
class LineColors {
 public:
  LineColors(const ColorLine& line, const core::Color& foreground);

  // The colour at `t`, any real number; transparent for a line without stops.
  Premultiplied at(double t) const;

 private:
  Extend extend_;
  std::vector<double> offsets_;
  std::vector<Premultiplied> colors_;
};

}  // namespace kestrine::text
