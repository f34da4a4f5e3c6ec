// Conversion of scene geometry into what the rasterizer draws: paths with 32-bit float
// coordinates and stroke parameters with the renderer's own miter limit.
#pragma once

#include <blend2d.h>

#include <optional>
#include <vector>

#include "core/dash.h"
#include "core/flatten.h"
#include "core/path.h"
#include "core/scene.h"

namespace kestrine::raster {

// Miter joins longer than this many half-widths fall back to bevels.
inline constexpr double kMiterLimit = 4.0;
// Dash patterns repeat every this many device pixels at least. A finer pattern shows only as
// its average coverage, and its dashes could number billions on one page, so it is drawn as a
// pattern of this period with the same share on (the stroke then keeps its average shade).
inline constexpr double kMinDashPeriodPixels = 0.5;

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

// to_raster_path of `path` with its curves as chords within the rasterizer's flatness under
// `transform` wherever they reach `window` (device pixels). Filling or stroking it draws what
// `path` would inside the window; the rasterizer itself would flatten a curve far larger than
// its target whole.
std::optional<RasterPath> flattened_path(const core::Path& path, const core::Affine& transform,
                                         const core::DeviceWindow& window);

struct RasterStroke {
  float width = 1;
  BLStrokeCap cap = BL_STROKE_CAP_BUTT;
  BLStrokeJoin join = BL_STROKE_JOIN_ROUND;
  std::vector<float> dash;  // empty: solid
};

RasterStroke to_raster_stroke(const core::StrokeStyle& style);

// The rasterizer's colour for the straight-alpha colour `c`.
BLRgba32 to_bl_color(const core::Color& c);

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

// The rasterizer's matrix of a device transform, through 32-bit floats like all rasterizer
// geometry.
BLMatrix2D to_bl_matrix(const core::Affine& transform);

// Whether the rasterizer can draw under `matrix`: finite and invertible.
bool drawable_matrix(const BLMatrix2D& matrix);

// The dashes of `path` under the dashed `stroke` drawn under `transform`, those that may reach
// `window` (device pixels) only.
core::Path dashed_path(const core::Path& path, const RasterStroke& stroke,
                       const core::Affine& transform, const core::DeviceWindow& window);

// `path` as the rasterizer's path.
BLPath to_bl_path(const RasterPath& path);

}  // namespace kestrine::raster
