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

// The direction of the segment being grown from `origin`.
struct Direction {
  Point vector;
  double length = 0;
  // The furthest any point has reached along the direction, as a dot product with `vector`.
  double furthest = 0;

  explicit Direction(Point v) : vector(v), length(std::sqrt(dot(v, v))), furthest(dot(v, v)) {}
};

}  // namespace

std::vector<Point> simplify_run(const std::vector<Point>& run, double tolerance) {
  std::vector<Point> out;
  if (run.empty()) return out;
  out.reserve(run.size() / 2 + 2);
  const double tol2 = tolerance * tolerance;
  out.push_back(run.front());
  Point origin = run.front();
  Point prev = origin;
  std::optional<Direction> dir;
  double lmax = 0, rmax = 0;  // squared widest reach left and right of the direction
  for (size_t i = 1; i < run.size(); ++i) {
    const Point q = run[i];
    if (!dir) {
      // Points within the tolerance of the origin give no usable direction and are passed over.
      prev = q;
      const Point candidate = minus(q, origin);
      if (dot(candidate, candidate) > tol2) dir.emplace(candidate);
      continue;
    }
    const Point v = minus(q, origin);
    const double along = dot(dir->vector, v);
    const double len2 = dir->length * dir->length;
    const double perp2 = std::max(0.0, dot(v, v) - along * along / len2);
    const double cross = v.y * dir->vector.x - v.x * dir->vector.y;
    if (cross >= 0) lmax = std::max(lmax, perp2);
    if (along >= 0 && cross < 0) rmax = std::max(rmax, perp2);
    // Turning back behind the origin, or falling back along the direction by more than the
    // tolerance from the furthest point reached: without the second test a spike that runs
    // out and returns along its own line would vanish from the output.
    const bool turns_back = along < 0 || along < dir->furthest - tolerance * dir->length;
    if (turns_back || std::sqrt(lmax) + std::sqrt(rmax) > tolerance) {
      out.push_back(prev);
      origin = prev;
      lmax = rmax = 0;
      const Point next = minus(q, prev);
      dir.reset();
      if (dot(next, next) > tol2) dir.emplace(next);
    } else {
      dir->furthest = std::max(dir->furthest, along);
    }
    prev = q;
  }
  if (!same_point(run.back(), out.back())) out.push_back(run.back());
  return out;
}

PathNode line_xform(const std::vector<double>& xs, const std::vector<double>& ys,
                    const DataMap& map, StrokeStyle stroke, const Simplify& simplify) {
  const size_t n = std::min(xs.size(), ys.size());
  PathNode node;
  std::vector<Point> run;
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
