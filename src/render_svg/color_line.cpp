#include "render_svg/color_line.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render_svg/attributes.h"
#include "util/number_format.h"

namespace kestrine::svg {
namespace {

// The pieces a segment whose alpha changes by the whole range is cut into, and as many in
// proportion for smaller changes: then straight interpolation within each piece stays within
// 0.8 units of the premultiplied one, whatever the colours and alphas (worked out over white).
constexpr double kPiecesPerAlphaRange = 64;

struct Stop {
  double offset = 0;
  core::Color color{};

  bool operator==(const Stop&) const = default;
};

uint8_t channel(double value) {
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// The colour at `u` of the way from `a` to `b`, interpolated in premultiplied colour.
core::Color premultiplied_mix(const core::Color& a, const core::Color& b, double u) {
  const double alpha = a.a + (b.a - a.a) * u;
  if (alpha <= 0) return {0, 0, 0, 0};
  const auto mixed = [&](uint8_t from, uint8_t to) {
    return channel((from * a.a + (to * b.a - from * a.a) * u) / alpha);
  };
  return {mixed(a.r, b.r), mixed(a.g, b.g), mixed(a.b, b.b), channel(alpha)};
}

void append_stop(std::string& out, const Stop& stop) {
  out += "<stop offset=\"";
  append_f3(out, stop.offset);
  out += "\" stop-color=\"";
  append_color(out, stop.color);
  out += '"';
  append_alpha(out, "stop-opacity", stop.color);
  out += "/>";
}

bool same_rgb(const core::Color& a, const core::Color& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The stops that draw the segment from `from` to `to`, both ends included.
void add_segment(std::vector<Stop>& stops, Stop from, Stop to) {
  // A transparent end has no colour of its own in premultiplied colour: towards it the colour
  // stays that of the other end.
  if (from.color.a == 0) from.color = {to.color.r, to.color.g, to.color.b, 0};
  if (to.color.a == 0) to.color = {from.color.r, from.color.g, from.color.b, 0};
  int pieces = 1;
  if (from.color.a != to.color.a && !same_rgb(from.color, to.color)) {
    pieces = static_cast<int>(
        std::ceil(kPiecesPerAlphaRange * std::abs(to.color.a - from.color.a) / 255.0));
  }
  const auto add = [&](const Stop& stop) {
    if (stops.empty() || stops.back() != stop) stops.push_back(stop);
  };
  add(from);
  for (int k = 1; k < pieces; ++k) {
    const double u = static_cast<double>(k) / pieces;
    add({from.offset + (to.offset - from.offset) * u, premultiplied_mix(from.color, to.color, u)});
  }
  add(to);
}

}  // namespace

core::Color straight(const text::Premultiplied& color) {
  if (color.a <= 0) return {0, 0, 0, 0};
  return {channel(color.r / color.a * 255), channel(color.g / color.a * 255),
          channel(color.b / color.a * 255), channel(color.a * 255)};
}

std::string_view spread_method(text::Extend extend) {
  switch (extend) {
    case text::Extend::Pad:
      return "pad";
    case text::Extend::Repeat:
      return "repeat";
    case text::Extend::Reflect:
      return "reflect";
  }
  return "pad";
}

void append_stops(std::string& out, const text::ColorLine& line, const core::Color& foreground) {
  const auto stop = [&](size_t k) {
    return Stop{line.stops[k].offset, text::resolved(line.stops[k].color, foreground)};
  };
  std::vector<Stop> stops;
  if (line.stops.size() == 1) stops.push_back(stop(0));
  // A stop between two segments may stand twice at its offset, once with the colour each
  // segment gives it.
  for (size_t k = 1; k < line.stops.size(); ++k) add_segment(stops, stop(k - 1), stop(k));
  for (const Stop& written : stops) append_stop(out, written);
}

}  // namespace kestrine::svg
