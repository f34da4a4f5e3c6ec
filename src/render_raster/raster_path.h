// Conversion of scene geometry into what the rasterizer draws: paths with 32-bit float
// coordinates and stroke parameters with the renderer's own miter limit.
#pragma once

#include <blend2d.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "render_raster/dash.h"
#include "render_raster/flatten.h"
#include "core/path.h"
#include "core/scene.h"

namespace kestrine::raster {

// Miter joins longer than this many half-widths fall back to bevels.
inline constexpr double kMiterLimit = 4.0;
// A dash pattern that repeats within fewer device pixels than this shows only as its average
// coverage, and its dashes could number billions on one page, so it is drawn as the solid stroke
// at that coverage (see resolve_fine_dashes).
inline constexpr double kFinestDashPeriodPixels = 1.0;
// Dashes are cut and stroked this many path elements at a time (see dash_pieces).
inline constexpr size_t kDashPieceElements = size_t{1} << 12;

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
                                         const DeviceWindow& window);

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

// A dashed stroke of `paint` whose pattern is finer than the pixel grid under `transform` (see
// kFinestDashPeriodPixels) becomes the solid stroke, its colour's alpha scaled by the share of
// the line its dashes and their caps cover.
void resolve_fine_dashes(OutlinePaint& paint, const core::Affine& transform);

// Calls take(dashes) with the dashes of `path` under the dashed `stroke` drawn under
// `transform`, those that may reach `window` (device pixels) only, a piece of about
// kDashPieceElements path elements at a time (see dash_path).
void dash_pieces(const core::Path& path, const RasterStroke& stroke, const core::Affine& transform,
                 const DeviceWindow& window, const std::function<void(core::Path&)>& take);

// `path` as the rasterizer's path.
BLPath to_bl_path(const RasterPath& path);

}  // namespace kestrine::raster
