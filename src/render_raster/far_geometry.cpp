#include "render_raster/far_geometry.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace kestrine::raster {
namespace {

using Kind = core::PathElement::Kind;

// Flattened segments per curve at most: a curve a hundred million pixels long still stays within
// about a tenth of a pixel of its chords.
constexpr double kMaxCurveSegments = 65536;

struct Point {
  double x, y;
};

// One subpath flattened into user-space points.
struct Polyline {
  std::vector<Point> points;
  bool closed = false;
};

Point device(const cairo_matrix_t& m, Point p) {
  return {m.xx * p.x + m.xy * p.y + m.x0, m.yx * p.x + m.yy * p.y + m.y0};
}

double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Whether the device box of a curve's control points misses the window. The curve lies in their
// convex hull, so it cannot reach the window either.
bool misses(const cairo_matrix_t& m, std::initializer_list<Point> controls,
            const DeviceWindow& w) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (Point p : controls) {
    Point d = device(m, p);
    x0 = std::min(x0, d.x);
    x1 = std::max(x1, d.x);
    y0 = std::min(y0, d.y);
    y1 = std::max(y1, d.y);
  }
  return x1 < w.x0 || x0 > w.x1 || y1 < w.y0 || y0 > w.y1;
}

// Appends the cubic from `p0` through controls `c1`, `c2` to `p3`, as chords, to `out`. The chord
// count follows the device length of the control polygon: the error of n chords of a curve of
// length L is about L^2 / (8 n^2) times its curvature, which the control polygon bounds.
// A curve that misses `window` (when given) is replaced by its control polygon: the region
// between the two lies in the hull, outside the window, so nothing inside it changes, and a huge
// curve (a circle millions of pixels wide around the page) costs three points instead of
// thousands.
void flatten_cubic(const cairo_matrix_t& m, Point p0, Point c1, Point c2, Point p3,
                   const DeviceWindow* window, std::vector<Point>& out) {
  if (window != nullptr && misses(m, {p0, c1, c2, p3}, *window)) {
    out.insert(out.end(), {c1, c2, p3});
    return;
  }
  double length = distance(device(m, p0), device(m, c1)) + distance(device(m, c1), device(m, c2)) +
                  distance(device(m, c2), device(m, p3));
  double n = std::clamp(std::ceil(1.5 * std::sqrt(length)), 1.0, kMaxCurveSegments);
  for (double i = 1; i <= n; ++i) {
    double t = i / n, s = 1 - t;
    double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
    out.push_back({a * p0.x + b * c1.x + c * c2.x + d * p3.x,
                   a * p0.y + b * c1.y + c * c2.y + d * p3.y});
  }
}

// The subpaths of `path` as polylines; curves that miss `window` (when given) become their
// control polygons, which keeps every winding number and every visible piece but not lengths.
std::vector<Polyline> flatten(const RasterPath& path, const cairo_matrix_t& m,
                              const DeviceWindow* window) {
  std::vector<Polyline> lines;
  for (const auto& e : path.elements) {
    if (e.kind == Kind::MoveTo) {
      lines.push_back({{{e.x[0], e.y[0]}}, false});
      continue;
    }
    Polyline& line = lines.back();  // converted paths always start with a move-to
    Point current = line.points.back();
    switch (e.kind) {
      case Kind::LineTo:
        line.points.push_back({e.x[0], e.y[0]});
        break;
      case Kind::QuadTo: {
        Point c{e.x[0], e.y[0]}, end{e.x[1], e.y[1]};
        flatten_cubic(m, current,
                      {current.x + 2.0 / 3.0 * (c.x - current.x), current.y + 2.0 / 3.0 * (c.y - current.y)},
                      {end.x + 2.0 / 3.0 * (c.x - end.x), end.y + 2.0 / 3.0 * (c.y - end.y)}, end,
                      window, line.points);
        break;
      }
      case Kind::CubicTo:
        flatten_cubic(m, current, {e.x[0], e.y[0]}, {e.x[1], e.y[1]}, {e.x[2], e.y[2]}, window,
                      line.points);
        break;
      case Kind::Close:
        line.closed = true;
        break;
      case Kind::MoveTo:
        break;
    }
  }
  return lines;
}

// One Sutherland-Hodgman pass: keeps the part of the closed polygon where inside(p) holds.
template <class Inside, class Cross>
std::vector<Point> clip_polygon(const std::vector<Point>& polygon, Inside inside, Cross cross) {
  std::vector<Point> out;
  for (size_t i = 0; i < polygon.size(); ++i) {
    Point a = polygon[i], b = polygon[(i + 1) % polygon.size()];
    bool a_in = inside(a), b_in = inside(b);
    if (a_in) out.push_back(a);
    if (a_in != b_in) out.push_back(cross(a, b));
  }
  return out;
}

// The closed device polygon clipped to the window.
std::vector<Point> clip_to_window(std::vector<Point> polygon, const DeviceWindow& w) {
  auto at_x = [](Point a, Point b, double x) {
    return Point{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
  };
  auto at_y = [](Point a, Point b, double y) {
    return Point{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
  };
  polygon = clip_polygon(polygon, [&](Point p) { return p.x >= w.x0; },
                         [&](Point a, Point b) { return at_x(a, b, w.x0); });
  polygon = clip_polygon(polygon, [&](Point p) { return p.x <= w.x1; },
                         [&](Point a, Point b) { return at_x(a, b, w.x1); });
  polygon = clip_polygon(polygon, [&](Point p) { return p.y >= w.y0; },
                         [&](Point a, Point b) { return at_y(a, b, w.y0); });
  polygon = clip_polygon(polygon, [&](Point p) { return p.y <= w.y1; },
                         [&](Point a, Point b) { return at_y(a, b, w.y1); });
  return polygon;
}

// The parameter range [t0, t1] of the device segment a -> b inside the window (Liang-Barsky);
// false when the segment misses it.
bool visible_part(Point a, Point b, const DeviceWindow& w, double& t0, double& t1) {
  t0 = 0;
  t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - w.x0, w.x1 - a.x, a.y - w.y0, w.y1 - a.y};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    double r = q[k] / p[k];
    if (p[k] < 0) {
      t0 = std::max(t0, r);
    } else {
      t1 = std::min(t1, r);
    }
  }
  return t0 <= t1;
}

Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// The runs of one flattened subpath: consecutive visible pieces joined while they connect.
void add_runs(const Polyline& line, const cairo_matrix_t& m, const DeviceWindow& w,
              std::vector<StrokeRun>& runs) {
  std::vector<Point> points = line.points;
  if (line.closed) points.push_back(points.front());
  const size_t first_run = runs.size();
  bool open_run = false;       // the last run continues into the next segment
  bool starts_at_start = false;  // the subpath's first run begins at its first point
  double travelled = 0;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    Point a = points[i], b = points[i + 1];
    double length = distance(a, b);
    double t0, t1;
    if (!visible_part(device(m, a), device(m, b), w, t0, t1)) {
      open_run = false;
      travelled += length;
      continue;
    }
    if (!open_run || t0 > 0) {
      if (i == 0 && t0 == 0) starts_at_start = true;
      Point start = lerp(a, b, t0);
      runs.push_back({{start.x}, {start.y}, false, travelled + t0 * length});
    }
    Point end = lerp(a, b, t1);
    runs.back().xs.push_back(end.x);
    runs.back().ys.push_back(end.y);
    open_run = t1 == 1;
    travelled += length;
  }
  // A closed subpath that never leaves the window stays one closed run; one whose last run
  // reaches its start continues into its first run, so the join there is kept.
  if (!line.closed || runs.size() == first_run || !open_run || !starts_at_start) return;
  if (runs.size() == first_run + 1) {
    StrokeRun& only = runs.back();
    only.xs.pop_back();
    only.ys.pop_back();
    only.closed = true;
    return;
  }
  StrokeRun& last = runs.back();
  const StrokeRun& first = runs[first_run];
  last.xs.insert(last.xs.end(), first.xs.begin() + 1, first.xs.end());
  last.ys.insert(last.ys.end(), first.ys.begin() + 1, first.ys.end());
  runs[first_run] = std::move(last);
  runs.pop_back();
}

}  // namespace

bool window_in_range(const DeviceWindow& w) {
  for (double v : {w.x0, w.y0, w.x1, w.y1}) {
    if (!(std::fabs(v) <= kMaxDeviceCoordinate)) return false;
  }
  return true;
}

bool set_clipped_fill_path(cairo_t* cr, const RasterPath& path, const cairo_matrix_t& matrix,
                           const DeviceWindow& window) {
  cairo_new_path(cr);
  bool any = false;
  for (const Polyline& line : flatten(path, matrix, &window)) {
    std::vector<Point> polygon;
    polygon.reserve(line.points.size());
    for (Point p : line.points) polygon.push_back(device(matrix, p));
    polygon = clip_to_window(std::move(polygon), window);
    if (polygon.size() < 3) continue;
    cairo_move_to(cr, polygon[0].x, polygon[0].y);
    for (size_t i = 1; i < polygon.size(); ++i) cairo_line_to(cr, polygon[i].x, polygon[i].y);
    cairo_close_path(cr);
    any = true;
  }
  return any;
}

std::vector<StrokeRun> clipped_stroke_runs(const RasterPath& path, const cairo_matrix_t& matrix,
                                           const DeviceWindow& window, bool dashed) {
  std::vector<StrokeRun> runs;
  // A dash phase needs the true length of everything cut away before a run.
  for (const Polyline& line : flatten(path, matrix, dashed ? nullptr : &window)) {
    add_runs(line, matrix, window, runs);
  }
  return runs;
}

}  // namespace kestrine::raster
