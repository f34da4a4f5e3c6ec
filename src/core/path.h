// Path geometry shared by every node kind that carries outlines.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/color.h"

namespace kestrine::core {

struct Point {
  double x = 0;
  double y = 0;
};

// One element of a path: move-to and line-to use p[0]; quad-to uses p[0] (control) and p[1]
// (end); cubic-to uses p[0], p[1] (controls) and p[2] (end); close uses none.
struct PathElement {
  enum class Kind : uint8_t { MoveTo, LineTo, QuadTo, CubicTo, Close };
  Kind kind = Kind::MoveTo;
  Point p[3];

  static PathElement move_to(Point p0) { return {Kind::MoveTo, {p0, {}, {}}}; }
  static PathElement line_to(Point p0) { return {Kind::LineTo, {p0, {}, {}}}; }
  static PathElement quad_to(Point c, Point end) { return {Kind::QuadTo, {c, end, {}}}; }
  static PathElement cubic_to(Point c1, Point c2, Point end) {
    return {Kind::CubicTo, {c1, c2, end}};
  }
  static PathElement close() { return {Kind::Close, {}}; }

  // How many points of `p` an element of this kind uses.
  static int points_of(Kind kind) {
    switch (kind) {
      case Kind::MoveTo:
      case Kind::LineTo:
        return 1;
      case Kind::QuadTo:
        return 2;
      case Kind::CubicTo:
        return 3;
      case Kind::Close:
        return 0;
    }
    return 0;
  }
  int point_count() const { return points_of(kind); }
};

using Path = std::vector<PathElement>;

// Appends one open subpath through `points`: a move-to the first, a line-to each following one.
void append_polyline(Path& path, std::span<const Point> points);

enum class LineCap : uint8_t { Butt, Round, Square };
enum class LineJoin : uint8_t { Miter, Round, Bevel };

struct StrokeStyle {
  Color color{};
  double width = 1.0;
  // Alternating on/off lengths from phase 0; stored only with two or more entries.
  std::optional<std::vector<float>> dash;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Round;
};

struct ClipPath {
  Path path;
  bool even_odd = false;
};

// The option a name gives, or nothing for a name that is not one.
std::optional<LineCap> find_cap(std::string_view name);
std::optional<LineJoin> find_join(std::string_view name);
// Whether `name` is "nonzero" or "evenodd".
bool names_fill_rule(std::string_view name);

// Option names never fail: anything unrecognised means butt caps, round joins and the nonzero
// rule.
LineCap parse_cap(std::string_view name);
LineJoin parse_join(std::string_view name);
bool parse_even_odd(std::string_view name);

// A dash list is kept only when it can describe a pattern (two or more entries).
std::optional<std::vector<float>> stored_dash(std::optional<std::vector<float>> dash);

// Whether renderers draw a stored dash list as a pattern: an even number of lengths, none
// negative or NaN, with a positive finite sum. Any other list strokes solid.
bool dash_is_drawable(const std::vector<float>& dash);

}  // namespace kestrine::core
