/*
 * Implements the scene's geometry helpers (affine composition and inversion, and circle, rectangle
 * and polyline paths), the validated building of add_paths nodes, and the scene's stack of open
 * groups. begin_group pushes onto open_groups_, push_node appends to the innermost open group or
 * to the root, and end_group pops the innermost group and pushes it as a node into its parent. A
 * group therefore reaches root_ only once it and every group around it have been ended.
 */
#include "core/scene.h"

#include <cmath>
#include <numbers>
#include <string>

#include "util/alloc_guard.h"
#include "util/errors.h"
#include "util/number_format.h"

namespace kestrine::core {
namespace {

// Below this radius-to-tolerance ratio four arcs with the best-fit arm factor stay within the
// tolerance (the four-arc radial error is about 1.9608e-4 of the radius).
constexpr double kFourArcRatioLimit = 5099.959200326397;
constexpr double kFourArcArm = 0.551915024494;
// The arc count grows with the sixth root of the radius; this many arcs meet the tolerance up to
// a radius of about 5e16 points, far beyond any page. Larger (or infinite) radii keep this count
// instead of asking for an unbounded path.
constexpr int kMaxCircleArcs = 1024;

}  // namespace

Affine compose(const Affine& outer, const Affine& inner) {
  // Worked example: outer (1,0,0,1,5,0) after inner (2,0,0,2,0,0) gives (2,0,0,2,5,0), so (1,1)
  // maps through (2,2) to (7,2).
  const auto& [A, B, C, D, E, F] = outer;
  const auto& [a, b, c, d, e, f] = inner;
  return {A * a + C * b, B * a + D * b, A * c + C * d, B * c + D * d, A * e + C * f + E,
          B * e + D * f + F};
}

std::optional<Affine> inverse(const Affine& t) {
  // Determinant of the 2x2 linear part; the translation never makes a transform singular.
  const double det = t[0] * t[3] - t[1] * t[2];
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  return Affine{t[3] / det,
                -t[1] / det,
                -t[2] / det,
                t[0] / det,
                (t[2] * t[5] - t[3] * t[4]) / det,
                (t[1] * t[4] - t[0] * t[5]) / det};
}

Path circle_path(double cx, double cy, double r, double tolerance) {
  int n = 4;
  double k = kFourArcArm;
  // For r = 100 at the default 0.05 the ratio is 2000, below the limit, so four arcs are drawn
  // with the fixed arm factor.
  double ratio = std::fabs(r) / tolerance;
  if (ratio >= kFourArcRatioLimit) {
    // The error of n arcs shrinks with the sixth power of n.
    double arcs = std::ceil(std::pow(1.1163 * ratio, 1.0 / 6.0));
    n = arcs < kMaxCircleArcs ? static_cast<int>(arcs) : kMaxCircleArcs;
    // Arm length of a cubic approximating an arc of 2π/n; for 6 arcs it is about 0.357.
    k = 4.0 / 3.0 * std::tan(std::numbers::pi / (2.0 * n));
  }
  const double step = 2.0 * std::numbers::pi / n;
  Path path;
  path.reserve(static_cast<size_t>(n) + 2);
  path.push_back(PathElement::move_to({cx + r, cy}));
  for (int i = 1; i <= n; ++i) {
    double t0 = (i - 1) * step;
    double t1 = i * step;
    double c0 = std::cos(t0), s0 = std::sin(t0);
    // The last arc ends exactly at the move_to point, because cos and sin of 2π are not exactly 1
    // and 0 in floating point.
    double c1 = i == n ? 1.0 : std::cos(t1);
    double s1 = i == n ? 0.0 : std::sin(t1);
    // Each control point sits k radii from its end point along the tangent (-sin, cos) at that
    // end.
    path.push_back(PathElement::cubic_to({cx + r * (c0 - k * s0), cy + r * (s0 + k * c0)},
                                         {cx + r * (c1 + k * s1), cy + r * (s1 - k * c1)},
                                         {cx + r * c1, cy + r * s1}));
  }
  path.push_back(PathElement::close());
  return path;
}

Path rect_path(double x, double y, double w, double h) {
  return {PathElement::move_to({x, y}), PathElement::line_to({x + w, y}),
          PathElement::line_to({x + w, y + h}), PathElement::line_to({x, y + h}),
          PathElement::close()};
}

Path polyline_path(std::span<const Point> points, bool close) {
  Path path;
  // An empty list gets no close either, so an empty path stays empty.
  if (points.empty()) return path;
  path.reserve(points.size() + 1);
  append_polyline(path, points);
  if (close) path.push_back(PathElement::close());
  return path;
}

namespace {

// The checks run in this order so that each message reports the first rule broken. Passing them
// guarantees offsets is non-empty and every difference offsets[k + 1] - offsets[k] is
// non-negative.
void check_offsets(std::span<const uint64_t> offsets, size_t point_count) {
  if (offsets.empty()) throw ValueError("add_paths: offsets must start at 0, but it is empty");
  if (offsets.front() != 0) {
    throw ValueError("add_paths: offsets must start at 0, but it starts at " +
                     std::to_string(offsets.front()));
  }
  for (size_t k = 1; k < offsets.size(); ++k) {
    if (offsets[k] < offsets[k - 1]) {
      throw ValueError("add_paths: offsets must not decrease, but offsets[" + std::to_string(k) +
                       "] = " + std::to_string(offsets[k]) + " follows " +
                       std::to_string(offsets[k - 1]));
    }
  }
  if (offsets.back() != point_count) {
    throw ValueError("add_paths: offsets must end at the point count " +
                     std::to_string(point_count) + ", but it ends at " +
                     std::to_string(offsets.back()));
  }
}

void check_fill_count(const std::optional<std::vector<Color>>& fills, size_t path_count) {
  // With no paths, an empty fills list also passes, since its size equals the path count of 0.
  if (!fills || fills->size() == 1 || fills->size() == path_count) return;
  throw ValueError("add_paths: fill_colors holds " + std::to_string(fills->size()) +
                   " colours for " + std::to_string(path_count) +
                   " paths; give one per path or one for all");
}

}  // namespace

std::vector<PathNode> polyline_nodes(std::span<const Point> points,
                                     std::span<const uint64_t> offsets,
                                     const std::optional<std::vector<Color>>& fills,
                                     const std::optional<StrokeStyle>& stroke, bool close,
                                     bool even_odd) {
  check_offsets(offsets, points.size());
  // Cannot wrap: check_offsets has rejected empty offsets.
  const size_t path_count = offsets.size() - 1;
  check_fill_count(fills, path_count);
  // An element per point and a close per path, and a node per path: empty paths cost a node
  // each, so a long run of equal offsets can outweigh the points themselves.
  const double paths = static_cast<double>(path_count);
  check_available({"add_paths", std::to_string(path_count) + " paths", "add fewer paths"},
                  static_cast<double>(sizeof(PathElement)) *
                          (static_cast<double>(points.size()) + paths) +
                      static_cast<double>(sizeof(Node)) * paths);
  std::vector<PathNode> nodes;
  nodes.reserve(path_count);
  for (size_t k = 0; k < path_count; ++k) {
    PathNode& node = nodes.emplace_back();
    // Equal consecutive offsets give an empty path, which still becomes a node of its own.
    node.path = polyline_path(points.subspan(offsets[k], offsets[k + 1] - offsets[k]), close);
    node.stroke = stroke;
    // A single colour is shared by every path, even when path_count is also 1.
    if (fills) node.fill = (*fills)[fills->size() == 1 ? 0 : k];
    node.even_odd = even_odd;
  }
  return nodes;
}

void Scene::push_node(Node node) {
  if (open_groups_.empty()) {
    root_.push_back(std::move(node));
  } else {
    open_groups_.back().children.push_back(std::move(node));
  }
}

void Scene::begin_group(std::optional<ClipPath> clip, const Affine& transform, float opacity) {
  // The depth is checked before anything changes, so a refused call leaves the scene as it was.
  if (open_groups_.size() >= kMaxGroupDepth) {
    throw ValueError("begin_group: groups nest at most " + std::to_string(kMaxGroupDepth) +
                     " deep; end a group before beginning another");
  }
  Group group;
  group.clip = std::move(clip);
  group.transform = transform;
  group.opacity = opacity;
  open_groups_.push_back(std::move(group));
}

void Scene::end_group() {
  // A call with no open group is ignored rather than treated as an error.
  if (open_groups_.empty()) return;
  // The group is popped before push_node, so it lands in its parent (now the innermost group) or
  // in the root.
  Group group = std::move(open_groups_.back());
  open_groups_.pop_back();
  push_node(Node{std::move(group)});
}

void Scene::check_page_size(double width, double height) const {
  if (std::isfinite(width) && width > 0 && std::isfinite(height) && height > 0) return;
  throw ValueError("figure size must be positive, got " + shortest_decimal(width_) + " x " +
                   shortest_decimal(height_) + " pt");
}

}  // namespace kestrine::core
