// Conversion of scene geometry into what the rasterizer draws: paths with 32-bit float
// coordinates and stroke parameters with the renderer's own miter limit.
#pragma once

#include <cairo.h>

#include <optional>
#include <vector>

#include "core/path.h"
#include "core/scene.h"

namespace kestrine::raster {

// Miter joins longer than this many half-widths fall back to bevels.
inline constexpr double kMiterLimit = 4.0;
// cairo stores device coordinates as 24.8 fixed point; beyond about 2^23 pixels they wrap, so
// no coordinate reaching further is handed over.
inline constexpr double kMaxDeviceCoordinate = 8388000.0;

struct RasterPath {
  struct Element {
    core::PathElement::Kind kind;
    float x[3];
    float y[3];
  };
  std::vector<Element> elements;
};

// The drawable form of `path`, or nothing when it holds fewer than two points or a non-finite
// coordinate.
std::optional<RasterPath> to_raster_path(const core::Path& path);

struct RasterStroke {
  float width = 1;
  cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT;
  cairo_line_join_t join = CAIRO_LINE_JOIN_ROUND;
  std::vector<double> dash;  // empty: solid
};

RasterStroke to_raster_stroke(const core::StrokeStyle& style);

// Sets the source of `cr` to the straight-alpha colour `c`.
void set_color(cairo_t* cr, const core::Color& c);

// Sets the stroke parameters of `cr` (width, cap, join, miter limit, dash from `dash_offset`).
void apply_stroke(cairo_t* cr, const RasterStroke& stroke, double dash_offset);

// What one outline is painted with: the fill, and the stroke only when its width is a positive
// finite number (any other width draws nothing, while the fill still does).
struct OutlinePaint {
  std::optional<core::Color> fill;
  bool even_odd = false;
  std::optional<RasterStroke> stroke;
  core::Color stroke_color{};

  bool paints_anything() const { return fill.has_value() || stroke.has_value(); }
};

OutlinePaint outline_paint(const std::optional<core::Color>& fill, bool even_odd,
                           const std::optional<core::StrokeStyle>& stroke);

// The cairo matrix of a device transform, through 32-bit floats like all rasterizer geometry.
cairo_matrix_t to_cairo_matrix(const core::Affine& transform);

// Whether cairo can draw under `matrix`: finite and invertible. Drawing under any other matrix
// would put the context into a permanent error state.
bool drawable_matrix(const cairo_matrix_t& matrix);

// Replaces the current path of `cr` with `path`, and reports whether every device coordinate
// fits the rasterizer's fixed-point range (beyond it cairo silently wraps coordinates).
bool set_path(cairo_t* cr, const RasterPath& path);

}  // namespace kestrine::raster
