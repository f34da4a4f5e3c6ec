// Scatter markers: one outline centred on the origin, painted at every plottable data point.
// A whole series becomes one MarkersNode, so a renderer can prepare the shape once and repeat
// it cheaply.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/color.h"
#include "core/data_map.h"
#include "core/scene.h"

namespace kestrine::core {

// Flatness tolerance of circle markers, in points: coarser than clips, since markers are small
// and many.
inline constexpr double kMarkerCircleTolerance = 0.2;

// Appends the outline of marker `code` with radius `radius` (half the diameter), centred on
// (0, 0), to `path`. A one-byte code selects s, ^, v, D, + or x; every other code is a circle.
void append_marker(double radius, std::string_view code, Path& path);
// Whether `code` is one of the codes above or "o", the circle's own.
bool names_marker(std::string_view code);

// How each marker's outline is edged: no stroke without a colour.
struct MarkerEdge {
  std::optional<Color> color;
  double width = 1.0;
};

// A series of `code` markers of `diameter` points filled with `fill`, at the plottable points
// among the first min(len(xs), len(ys)). The open codes "+" and "x" are stroked only: with the
// edge colour when given, else the fill colour, at least 1 point wide.
MarkersNode markers_xform(std::span<const double> xs, std::span<const double> ys,
                          const DataMap& map, std::string_view code, double diameter, Color fill,
                          const MarkerEdge& edge);

// A series whose markers are each filled with their own colour, over the first
// min(len(xs), len(ys), len(colors)) points; a dropped point drops its colour too, so
// colors[j] belongs to positions[j].
MarkersNode markers_xform_colored(std::span<const double> xs, std::span<const double> ys,
                                  const DataMap& map, std::string_view code, double diameter,
                                  std::span<const Color> colors, const MarkerEdge& edge);

}  // namespace kestrine::core
