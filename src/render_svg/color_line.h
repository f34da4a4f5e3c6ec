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
#include "text/color_line.h"

namespace kestrine::svg {

// The straight 8-bit colour of a premultiplied one (clear black where it is clear).
core::Color straight(const text::Premultiplied& color);

// The value of spreadMethod that draws `extend`.
std::string_view spread_method(text::Extend extend);

// Appends the <stop> elements of `line` (see above).
void append_stops(std::string& out, const text::ColorLine& line, const core::Color& foreground);

}  // namespace kestrine::svg
