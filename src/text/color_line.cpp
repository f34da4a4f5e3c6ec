/*
 * Turns a glyph's colour line into a colour at any parameter. `extended` folds the parameter into
 * [0, 1] by the line's extend mode, and `resolved` puts the text's colour in where a stop asks for
 * it. LineColors premultiplies every stop once, so that `at` only folds, searches and
 * interpolates.
 */
#include "text/color_line.h"

#include <algorithm>
#include <cmath>

namespace kestrine::text {
namespace {

Premultiplied premultiplied(const core::Color& c) {
  const double a = c.a / 255.0;
  return {c.r / 255.0 * a, c.g / 255.0 * a, c.b / 255.0 * a, a};
}

}  // namespace

double extended(Extend extend, double t) {
  switch (extend) {
    case Extend::Pad:
      return std::clamp(t, 0.0, 1.0);
    case Extend::Repeat:
      return t - std::floor(t);
    case Extend::Reflect: {
      // Reflect has a period of 2, mirrored in its second half: t = 2.5 gives 0.5, and t = 1.25
      // gives 0.75.
      const double period = t - 2 * std::floor(t / 2);
      return period > 1 ? 2 - period : period;
    }
  }
  // Reached only for a value of `extend` outside its three enumerators.
  return std::clamp(t, 0.0, 1.0);
}

core::Color resolved(const PaintColor& color, const core::Color& foreground) {
  if (!color.foreground) return color.color;
  return {foreground.r, foreground.g, foreground.b, color.color.a};
}

LineColors::LineColors(const ColorLine& line, const core::Color& foreground)
    : extend_(line.extend) {
  for (const auto& stop : line.stops) {
    offsets_.push_back(stop.offset);
    colors_.push_back(premultiplied(resolved(stop.color, foreground)));
  }
}

Premultiplied LineColors::at(double t) const {
  if (colors_.empty()) return {};
  t = extended(extend_, t);
  // The first stop past `t`; the colour lies between it and the one before.
  const auto after = std::upper_bound(offsets_.begin(), offsets_.end(), t);
  if (after == offsets_.begin()) return colors_.front();
  if (after == offsets_.end()) return colors_.back();
  const size_t i = static_cast<size_t>(after - offsets_.begin());
  const double span = offsets_[i] - offsets_[i - 1];
  // For example, stops at 0.2 and 0.6 with t = 0.5 give k = 0.75, three quarters of the way to the
  // later stop.
  const double k = span > 0 ? (t - offsets_[i - 1]) / span : 1;
  const Premultiplied& p = colors_[i - 1];
  const Premultiplied& q = colors_[i];
  return {p.r + (q.r - p.r) * k, p.g + (q.g - p.g) * k, p.b + (q.b - p.b) * k,
          p.a + (q.a - p.a) * k};
}

}  // namespace kestrine::text
