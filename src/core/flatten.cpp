#include "core/flatten.h"

#include <algorithm>
#include <cmath>

namespace kestrine::core {
namespace {

using Kind = PathElement::Kind;

// Chords one curve is flattened into at most: enough for a curve across any page at any
// reasonable flatness, and a bound on the work a huge or degenerate curve can ask for.
constexpr double kMaxCurveSegments = 65536;

Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

double second_difference(Point a, Point b, Point c) {
  return std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y);
}

// Chords that keep a curve whose second derivative is at most `bend` within `tolerance`: the
// chord error of a step h is at most bend * h^2 / 8.
int chords(double bend, double tolerance) {
  const double n = std::ceil(std::sqrt(bend / (8 * tolerance)));
  if (!(n >= 1)) return 1;
  return static_cast<int>(std::min(n, kMaxCurveSegments));
}

}  // namespace

bool has_curves(const Path& path) {
  return std::any_of(path.begin(), path.end(), [](const PathElement& e) {
    return e.kind == Kind::QuadTo || e.kind == Kind::CubicTo;
  });
}

Path flattened(const Path& path, double tolerance) {
  Path out;
  out.reserve(path.size());
  Point start, current;
  for (const auto& e : path) {
    switch (e.kind) {
      case Kind::QuadTo: {
        const int n = chords(2 * second_difference(current, e.p[0], e.p[1]), tolerance);
        for (int k = 1; k <= n; ++k) {
          const double t = static_cast<double>(k) / n;
          out.push_back(PathElement::line_to(
              lerp(lerp(current, e.p[0], t), lerp(e.p[0], e.p[1], t), t)));
        }
        break;
      }
      case Kind::CubicTo: {
        const double bend = 6 * std::max(second_difference(current, e.p[0], e.p[1]),
                                         second_difference(e.p[0], e.p[1], e.p[2]));
        const int n = chords(bend, tolerance);
        for (int k = 1; k <= n; ++k) {
          const double t = static_cast<double>(k) / n;
          const Point a = lerp(current, e.p[0], t), b = lerp(e.p[0], e.p[1], t),
                      c = lerp(e.p[1], e.p[2], t);
          out.push_back(PathElement::line_to(lerp(lerp(a, b, t), lerp(b, c, t), t)));
        }
        break;
      }
      default: out.push_back(e); break;
    }
    switch (e.kind) {
      case Kind::MoveTo: start = current = e.p[0]; break;
      case Kind::Close: current = start; break;
      default: current = e.p[e.point_count() - 1]; break;
    }
  }
  return out;
}

}  // namespace kestrine::core
