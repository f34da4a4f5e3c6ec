/*
 * Turns cap, join and fill-rule names into stroke and clip options, with lenient fallbacks for
 * unknown names, and checks dash lists before they are stored or drawn; it also appends point
 * sequences to paths as open subpaths.
 */
#include "core/path.h"

#include <cmath>

namespace kestrine::core {

std::optional<LineCap> find_cap(std::string_view name) {
  if (name == "butt") return LineCap::Butt;
  if (name == "round") return LineCap::Round;
  if (name == "square") return LineCap::Square;
  return std::nullopt;
}

std::optional<LineJoin> find_join(std::string_view name) {
  if (name == "miter") return LineJoin::Miter;
  if (name == "round") return LineJoin::Round;
  if (name == "bevel") return LineJoin::Bevel;
  return std::nullopt;
}

LineCap parse_cap(std::string_view name) { return find_cap(name).value_or(LineCap::Butt); }

LineJoin parse_join(std::string_view name) { return find_join(name).value_or(LineJoin::Round); }

bool names_fill_rule(std::string_view name) { return name == "nonzero" || name == "evenodd"; }

bool parse_even_odd(std::string_view name) { return name == "evenodd"; }

std::optional<std::vector<float>> stored_dash(std::optional<std::vector<float>> dash) {
  // An empty list or one with a single length is dropped.
  if (!dash || dash->size() < 2) return std::nullopt;
  return dash;
}

bool dash_is_drawable(const std::vector<float>& dash) {
  if (dash.size() < 2 || dash.size() % 2 != 0) return false;
  double sum = 0;
  for (float length : dash) {
    // Written as a negation so that NaN, which fails every comparison, is rejected along with
    // negative lengths.
    if (!(length >= 0)) return false;
    sum += length;
  }
  // For example {0, 0} sums to zero and strokes solid.
  return std::isfinite(sum) && sum > 0;
}

void append_polyline(Path& path, std::span<const Point> points) {
  // A single point yields a lone move-to.
  if (points.empty()) return;
  path.push_back(PathElement::move_to(points.front()));
  for (size_t i = 1; i < points.size(); ++i) path.push_back(PathElement::line_to(points[i]));
}

}  // namespace kestrine::core
