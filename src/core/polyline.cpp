#include "core/polyline.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kestrine::core {
namespace {

double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

// A NaN coordinate counts as unequal, so such a last point is never merged away.
bool same_point(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// The segment grown from the last output point (`origin`) along a fixed direction, with how far
// the points passed over reach along it (forward, and back behind the origin) and to each side.
// Reaches along the direction are dot products with `dir`, so they are in units of `length`.
struct Segment {
  Point origin;
  Point dir;
  double length;
  double forward;     // furthest reach ahead, and the index of its point
  size_t forward_at;
  double backward = 0;  // furthest reach behind the origin (0: none), and its point
  size_t backward_at = 0;
  double lmax = 0;  // squared widest reach to the left and to the right
  double rmax = 0;
  double width = 0;  // sqrt(lmax) + sqrt(rmax), worked out when either grows

  // The segment from `origin` towards run[i], or nothing when that point is within the
  // tolerance of the origin and so gives no usable direction.
  static std::optional<Segment> toward(const std::vector<Point>& run, size_t i, Point origin,
                                       double tolerance) {
    const Point dir = minus(run[i], origin);
    const double len2 = dot(dir, dir);
    if (!(len2 > tolerance * tolerance)) return std::nullopt;
    return Segment{origin, dir, std::sqrt(len2), len2, i};
  }

  double along(Point p) const { return dot(dir, minus(p, origin)); }
};

// Ends `segment` at run[last]: the points passed over lie within the corridor of the segment's
// line, so the output covers them once it reaches their furthest points ahead and behind (in
// input order, each only when it lies beyond the tolerance of the stretch from the origin to
// run[last]), and then run[last].
void close_segment(const Segment& segment, const std::vector<Point>& run, size_t last,
                   double tolerance, std::vector<Point>& out) {
  const double at_last = segment.along(run[last]);
  const double slack = tolerance * segment.length;
  size_t extremes[2];
  size_t count = 0;
  if (segment.forward > std::max(0.0, at_last) + slack) {
    extremes[count++] = segment.forward_at;
  }
  if (segment.backward < std::min(0.0, at_last) - slack) {
    extremes[count++] = segment.backward_at;
  }
  if (count == 2 && extremes[1] < extremes[0]) std::swap(extremes[0], extremes[1]);
  for (size_t k = 0; k < count; ++k) out.push_back(run[extremes[k]]);
  out.push_back(run[last]);
}

}  // namespace

std::vector<Point> simplify_run(const std::vector<Point>& run, double tolerance) {
  std::vector<Point> out;
  if (run.empty()) return out;
  out.reserve(run.size() / 2 + 2);
  out.push_back(run.front());
  Point origin = run.front();
  size_t prev = 0;
  std::optional<Segment> segment;
  for (size_t i = 1; i < run.size(); ++i) {
    const Point q = run[i];
    if (!segment) {
      // Points within the tolerance of the origin are passed over until one sets a direction.
      prev = i;
      segment = Segment::toward(run, i, origin, tolerance);
      continue;
    }
    Segment& s = *segment;
    const Point v = minus(q, origin);
    const double along = dot(s.dir, v);
    const double perp2 = std::max(0.0, dot(v, v) - along * along / (s.length * s.length));
    const double cross = v.y * s.dir.x - v.x * s.dir.y;
    double& side = cross >= 0 ? s.lmax : s.rmax;
    if (perp2 > side) {
      side = perp2;
      s.width = std::sqrt(s.lmax) + std::sqrt(s.rmax);
    }
    if (s.width > tolerance) {
      // q leaves the corridor: the segment ends at the point before it.
      close_segment(s, run, prev, tolerance, out);
      origin = run[prev];
      segment = Segment::toward(run, i, origin, tolerance);
    } else if (along > s.forward) {
      s.forward = along;
      s.forward_at = i;
    } else if (along < s.backward) {
      s.backward = along;
      s.backward_at = i;
    }
    prev = i;
  }
  if (segment) close_segment(*segment, run, run.size() - 1, tolerance, out);
  if (!same_point(run.back(), out.back())) out.push_back(run.back());
  return out;
}

PathNode line_xform(const std::vector<double>& xs, const std::vector<double>& ys,
                    const DataMap& map, StrokeStyle stroke, const Simplify& simplify) {
  const size_t n = std::min(xs.size(), ys.size());
  PathNode node;
  std::vector<Point> run;
  run.reserve(n);
  auto flush = [&] {
    if (run.empty()) return;
    if (simplify.enabled && run.size() > 2 && simplify.threshold > 0) {
      append_polyline(node.path, simplify_run(run, simplify.threshold));
    } else {
      append_polyline(node.path, run);
    }
    run.clear();
  };
  for (size_t i = 0; i < n; ++i) {
    if (auto point = map.page_point(xs[i], ys[i])) {
      run.push_back(*point);
    } else {
      flush();
    }
  }
  flush();
  node.stroke = std::move(stroke);
  return node;
}

}  // namespace kestrine::core
