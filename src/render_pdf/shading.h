// Gradients as PDF shadings.
//
// A linear gradient is an axial shading and a radial one a shading between two circles: their
// extension past the ends paints what a padded gradient paints, circles included. A sweep is a
// function-based shading over the box it must cover, whose function finds each point's angle
// itself. Every one is coloured by a PostScript calculator function of the gradient's parameter
// that applies the extend mode, so that a repeating or reflecting gradient needs only a domain
// as wide as its region reaches, and that interpolates between stops in premultiplied colour,
// dividing the alpha out again: the exact colour at every parameter. Alpha itself cannot be a
// shading's output, so a line whose alpha varies is drawn twice, once for its colours and once
// for its alpha in gray, the second a luminosity mask of the first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render_pdf/geometry.h"
#include "render_pdf/object_writer.h"
#include "render_pdf/paint.h"
#include "text/color_glyph.h"

namespace kestrine::pdf {

// A stop of a colour line with its colour resolved: straight RGB, and alpha from 0 to 1.
struct GradientStop {
  double offset = 0;
  Rgb color;
  double alpha = 1;
};

struct Gradient {
  enum class Kind : uint8_t { Linear, Radial, Sweep };
  Kind kind = Kind::Linear;
  double values[6] = {0, 0, 0, 0, 0, 0};  // the geometry, as text::PaintStep holds it
  text::Extend extend = text::Extend::Pad;
  std::vector<GradientStop> stops;  // ascending, from offset 0 to offset 1; at least one
};

// What a shading paints: the gradient's colours in DeviceRGB, or its alpha in DeviceGray.
enum class ShadingOutput : uint8_t { Color, Alpha };

// A shading ready to be written: the entries of its dictionary but /Function, and its function.
struct Shading {
  std::string entries;
  std::string function_entries;  // /FunctionType 4, the domain and the range
  std::string program;           // the calculator program, braces included
};

// The shading of `gradient` that paints `output` wherever it paints within `region`, a box of
// the gradient's own space; nothing when it paints nothing there (an axis of no length, two
// equal circles, circles of negative radius only, a region of no area).
std::optional<Shading> gradient_shading(const Gradient& gradient, const Rect& region,
                                        ShadingOutput output);

// Writes the shading and its function as objects and returns the shading's.
ObjectId write_shading(ObjectWriter& writer, const Shading& shading);

}  // namespace kestrine::pdf
