#include "render_raster/flatten.h"

#include <algorithm>
#include <cmath>

namespace kestrine::raster {
namespace {

using core::Affine;
using core::Path;
using core::PathElement;
using core::Point;

using Kind = PathElement::Kind;

// Chords a curve is flattened into uniformly at most. Wang's bound asks for about 8,700 for a
// curve ten million pixels across at a tenth of a pixel; a larger curve is halved instead.
constexpr double kMaxUniformChords = 16384;
// Halvings before a piece is flattened as it is: 2^40 pieces resolve a curve a trillion pixels
// long to under a pixel.
constexpr int kMaxHalvings = 40;

Point device(const Affine& t, Point p) {
  return {t[0] * p.x + t[2] * p.y + t[4], t[1] * p.x + t[3] * p.y + t[5]};
}

double second_difference(Point a, Point b, Point c) {
  return std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y);
}

// Chords for a uniform flattening of `curve` within `flatness` under `transform`: the chord
// error of a step h is at most bend * h^2 / 8, and the bend is 2 (quadratic) or 6 (cubic) times
// the largest second difference of the control points. Not a number when a point is not finite.
double uniform_chords(const Curve& curve, const Affine& transform, double flatness) {
  Point q[4];
  for (size_t k = 0; k < curve.count; ++k) q[k] = device(transform, curve.points[k]);
  const double bend = curve.count == 3
                          ? 2 * second_difference(q[0], q[1], q[2])
                          : 6 * std::max(second_difference(q[0], q[1], q[2]),
                                         second_difference(q[1], q[2], q[3]));
  return std::ceil(std::sqrt(bend / (8 * flatness)));
}

// Whether the device box of the curve's points misses `window`; true too when a point is not
// finite, since such a curve can only be drawn as its chord.
bool outside(const Curve& curve, const Affine& transform, const DeviceWindow& window) {
  double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
  for (size_t k = 0; k < curve.count; ++k) {
    const Point p = device(transform, curve.points[k]);
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  return !(right >= window.x0 && left <= window.x1 && bottom >= window.y0 && top <= window.y1);
}

void add_chords(const Curve& curve, const Affine& transform, double flatness,
                const DeviceWindow& window, int depth, std::vector<Point>& out) {
  const double n = uniform_chords(curve, transform, flatness);
  if (!(n <= kMaxUniformChords) && depth < kMaxHalvings && !outside(curve, transform, window)) {
    const auto [head, tail] = curve.halves();
    add_chords(head, transform, flatness, window, depth + 1, out);
    add_chords(tail, transform, flatness, window, depth + 1, out);
    return;
  }
  // A piece outside the window, or one that is not finite, is its chord.
  const int chords = n >= 1 && n <= kMaxUniformChords && !outside(curve, transform, window)
                         ? static_cast<int>(n)
                         : 1;
  for (int k = 1; k < chords; ++k) out.push_back(curve.at(static_cast<double>(k) / chords));
  out.push_back(curve.points[curve.count - 1]);
}

}  // namespace

Point Curve::at(double t) const {
  const double u = 1 - t;
  const Point* q = points.data();
  if (count == 3) {
    return {u * u * q[0].x + 2 * u * t * q[1].x + t * t * q[2].x,
            u * u * q[0].y + 2 * u * t * q[1].y + t * t * q[2].y};
  }
  const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * q[0].x + b * q[1].x + c * q[2].x + d * q[3].x,
          a * q[0].y + b * q[1].y + c * q[2].y + d * q[3].y};
}

std::pair<Curve, Curve> Curve::halves() const {
  auto mid = [](Point a, Point b) { return Point{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  std::array<Point, 4> level = points;
  Curve head{{}, count}, tail{{}, count};
  for (size_t k = 0; k < count; ++k) {
    head.points[k] = level[0];
    tail.points[count - 1 - k] = level[count - 1 - k];
    for (size_t j = 0; j + 1 < count - k; ++j) level[j] = mid(level[j], level[j + 1]);
  }
  return {head, tail};
}

void append_chords(const Curve& curve, const Affine& transform, double flatness,
                   const DeviceWindow& window, std::vector<Point>& out) {
  add_chords(curve, transform, flatness, window, 0, out);
}

bool has_curves(const Path& path) {
  return std::any_of(path.begin(), path.end(), [](const PathElement& e) {
    return e.kind == Kind::QuadTo || e.kind == Kind::CubicTo;
  });
}

Path flattened(const Path& path, const Affine& transform, double flatness,
               const DeviceWindow& window) {
  Path out;
  out.reserve(path.size());
  std::vector<Point> chords;
  Point start, current;
  for (const auto& e : path) {
    if (e.kind == Kind::QuadTo || e.kind == Kind::CubicTo) {
      const Curve curve = e.kind == Kind::QuadTo
                              ? Curve{{current, e.p[0], e.p[1]}, 3}
                              : Curve{{current, e.p[0], e.p[1], e.p[2]}, 4};
      chords.clear();
      append_chords(curve, transform, flatness, window, chords);
      for (const Point& p : chords) out.push_back(PathElement::line_to(p));
    } else {
      out.push_back(e);
    }
    switch (e.kind) {
      case Kind::MoveTo: start = current = e.p[0]; break;
      case Kind::Close: current = start; break;
      default: current = e.p[e.point_count() - 1]; break;
    }
  }
  return out;
}

double stretch(const Affine& t) {
  return std::max(std::hypot(t[0], t[1]), std::hypot(t[2], t[3]));
}

double least_stretch(const Affine& t) {
  // The singular values are sqrt(s +- sqrt(s^2 - det^2)), s half the sum of squares.
  const double s = 0.5 * (t[0] * t[0] + t[1] * t[1] + t[2] * t[2] + t[3] * t[3]);
  const double det = t[0] * t[3] - t[1] * t[2];
  return std::sqrt(std::max(0.0, s - std::sqrt(std::max(0.0, s * s - det * det))));
}

}  // namespace kestrine::raster
