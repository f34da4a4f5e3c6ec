#include "core/marker.h"

#include <algorithm>
#include <initializer_list>

namespace kestrine::core {
namespace {

// The triangles' base corners and the diamond's half-width, as fractions of the radius.
constexpr double kTriangleHalfBase = 0.95;
constexpr double kTriangleBase = 0.8;
constexpr double kDiamondHalfWidth = 0.8;

// Open markers enclose no area; thinner strokes would make them vanish.
constexpr double kMinOpenMarkerWidth = 1.0;

void closed_polygon(Path& path, std::initializer_list<Point> corners) {
  bool first = true;
  for (Point p : corners) {
    path.push_back(first ? PathElement::move_to(p) : PathElement::line_to(p));
    first = false;
  }
  path.push_back(PathElement::close());
}

void two_strokes(Path& path, Point a0, Point a1, Point b0, Point b1) {
  path.push_back(PathElement::move_to(a0));
  path.push_back(PathElement::line_to(a1));
  path.push_back(PathElement::move_to(b0));
  path.push_back(PathElement::line_to(b1));
}

bool is_open_code(std::string_view code) { return code == "+" || code == "x"; }

StrokeStyle edge_stroke(Color color, double width) {
  return StrokeStyle{color, width, std::nullopt, LineCap::Round, LineJoin::Round};
}

// The page positions of the first n points that can be plotted, in input order; keep(i, j)
// runs for each point i kept as the j-th. A million markers are common: points are mapped a
// block at a time (in vector registers on linear axes), and a point is written in any case and
// counted only when it can be plotted, so that the loop has no branch to mispredict and no
// capacity to check.
template <class Keep>
std::vector<Point> page_positions(std::span<const double> xs, std::span<const double> ys,
                                  size_t n, const DataMap& map, Keep&& keep) {
  std::vector<Point> positions(n);
  // Locals, not the vectors and the map: stores through `out` could otherwise alias them.
  Point* out = positions.data();
  const DataMap local = map;
  constexpr size_t kBlock = 256;
  Point block[kBlock];
  size_t kept = 0;
  for (size_t begin = 0; begin < n; begin += kBlock) {
    const size_t count = std::min(kBlock, n - begin);
    local.map_points(xs.data() + begin, ys.data() + begin, count, block);
    for (size_t k = 0; k < count; ++k) {
      out[kept] = block[k];
      keep(begin + k, kept);
      kept += DataMap::plottable(block[k]) ? 1 : 0;
    }
  }
  positions.resize(kept);
  return positions;
}

Path marker_outline(std::string_view code, double diameter) {
  Path outline;
  append_marker(diameter * 0.5, code, outline);
  return outline;
}

}  // namespace

bool names_marker(std::string_view code) {
  return code.size() == 1 && std::string_view("os^vD+x").find(code[0]) != std::string_view::npos;
}

void append_marker(double r, std::string_view code, Path& path) {
  const char shape = code.size() == 1 ? code[0] : 'o';
  switch (shape) {
    case 's':
      closed_polygon(path, {{-r, -r}, {r, -r}, {r, r}, {-r, r}});
      return;
    case '^':
      closed_polygon(path, {{0, -r}, {kTriangleHalfBase * r, kTriangleBase * r},
                            {-kTriangleHalfBase * r, kTriangleBase * r}});
      return;
    case 'v':
      closed_polygon(path, {{0, r}, {-kTriangleHalfBase * r, -kTriangleBase * r},
                            {kTriangleHalfBase * r, -kTriangleBase * r}});
      return;
    case 'D':
      closed_polygon(path, {{0, -r}, {kDiamondHalfWidth * r, 0}, {0, r},
                            {-kDiamondHalfWidth * r, 0}});
      return;
    case '+':
      two_strokes(path, {-r, 0}, {r, 0}, {0, -r}, {0, r});
      return;
    case 'x':
      two_strokes(path, {-r, -r}, {r, r}, {-r, r}, {r, -r});
      return;
    default: {
      Path circle = circle_path(0, 0, r, kMarkerCircleTolerance);
      path.insert(path.end(), circle.begin(), circle.end());
      return;
    }
  }
}

MarkersNode markers_xform(std::span<const double> xs, std::span<const double> ys,
                          const DataMap& map, std::string_view code, double diameter, Color fill,
                          const MarkerEdge& edge) {
  MarkersNode node;
  node.marker = marker_outline(code, diameter);
  node.positions =
      page_positions(xs, ys, std::min(xs.size(), ys.size()), map, [](size_t, size_t) {});
  if (is_open_code(code)) {
    // A NaN width fails the comparison and becomes the minimum too.
    const double width = edge.width > kMinOpenMarkerWidth ? edge.width : kMinOpenMarkerWidth;
    node.stroke = edge_stroke(edge.color.value_or(fill), width);
  } else {
    node.fill = fill;
    if (edge.color) node.stroke = edge_stroke(*edge.color, edge.width);
  }
  return node;
}

MarkersNode markers_xform_colored(std::span<const double> xs, std::span<const double> ys,
                                  const DataMap& map, std::string_view code, double diameter,
                                  std::span<const Color> colors, const MarkerEdge& edge) {
  const size_t n = std::min({xs.size(), ys.size(), colors.size()});
  MarkersNode node;
  node.marker = marker_outline(code, diameter);
  std::vector<Color> kept(n);
  const Color* from = colors.data();
  Color* to = kept.data();
  node.positions = page_positions(xs, ys, n, map, [=](size_t i, size_t j) { to[j] = from[i]; });
  kept.resize(node.positions.size());
  if (!kept.empty()) node.fill = kept.front();
  node.colors = std::move(kept);
  if (edge.color) node.stroke = edge_stroke(*edge.color, edge.width);
  return node;
}

}  // namespace kestrine::core
