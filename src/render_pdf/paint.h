// How the document builder paints: fills and strokes in DeviceRGB with constant opacity.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "core/path.h"

namespace kestrine::pdf {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  auto operator<=>(const Rgb&) const = default;
};

enum class FillRule : uint8_t { NonZero, EvenOdd };

struct Fill {
  Rgb color;
  float opacity = 1;  // 0 to 1
  FillRule rule = FillRule::NonZero;
};

struct Stroke {
  Rgb color;
  float width = 1;  // positive and finite
  float miter_limit = 10;
  core::LineCap cap = core::LineCap::Butt;
  core::LineJoin join = core::LineJoin::Miter;
  float opacity = 1;         // 0 to 1
  std::vector<float> dash;   // empty: solid; else lengths a reader accepts
  float dash_offset = 0;
};

}  // namespace kestrine::pdf
