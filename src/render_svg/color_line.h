// The colour lines of colour glyphs as SVG draws them.
//
// A colour line interpolates in premultiplied colour, but SVG readers interpolate gradient
// stops in straight colour: the two differ wherever neighbouring stops differ in both colour
// and alpha (a fade from opaque red to transparent blue passes through purple in straight
// colour, and stays red in premultiplied colour). So the stops are written with the colour
// that premultiplied interpolation gives: a transparent stop takes the colour of its opaque
// neighbour, and a segment between two partly transparent stops is cut into short pieces
// within which both ways of interpolating agree to within a unit of 8-bit colour.
#pragma once

#include <string>
#include <string_view>

#include "core/color.h"
#include "text/color_glyph.h"

namespace kestrine::svg {

// The colour a paint draws with for text of colour `foreground` (its alpha is not used).
core::Color resolved(const text::PaintColor& color, const core::Color& foreground);

// The colour of `line` at parameter `t`, any real number, folded into [0, 1] by the line's
// extend mode.
core::Color color_at(const text::ColorLine& line, double t, const core::Color& foreground);

// The value of spreadMethod that draws `extend`.
std::string_view spread_method(text::Extend extend);

// Appends the <stop> elements of `line` (see above).
void append_stops(std::string& out, const text::ColorLine& line, const core::Color& foreground);

}  // namespace kestrine::svg
