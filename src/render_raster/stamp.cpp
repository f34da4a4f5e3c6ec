#include "render_raster/stamp.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "render_raster/canvas.h"
#include "render_raster/stamp_blend.h"
#include "render_raster/stroke.h"
#include "util/checked_size.h"
#include "util/float_cast.h"

namespace kestrine::raster {
namespace {

// Room around the outline's box for anti-aliasing and a thin stroke, in pixels.
constexpr double kTileMargin = 1.5;
// Tile origins are at most this many pixels from the marker centre: the rasterizer's matrix
// holds 32-bit floats, which resolve 1/128 pixel up to here, well below a phase step.
constexpr double kMaxTileOrigin = 65536;
// Tile corners are kept within this many pixels of the origin: far beyond any target, and
// still safe to add a tile's size to.
constexpr int kFarCorner = 1 << 30;
constexpr float kPhaseStep = 1.0f / kPhases;
// How far, in rows, a tile's top row can lie from a marker's device y less the anchor: a phase
// step short of a pixel, rounding, and the device y rounded to a float.
constexpr double kPlacementSlack = 2.0;
// Per-point colours tint coverage, so their fill tiles are painted opaque white.
constexpr core::Color kCoverage{255, 255, 255, 255};

struct OutlineBox {
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
};

// The box of the outline's points (control points included) under the linear part of `t`, or
// nothing when a point is not finite there.
std::optional<OutlineBox> linear_box(const RasterPath& outline, const core::Affine& t) {
  OutlineBox box;
  for (const auto& e : outline.elements) {
    for (int k = 0; k < core::PathElement::points_of(e.kind); ++k) {
      const double x = t[0] * e.x[k] + t[2] * e.y[k];
      const double y = t[1] * e.x[k] + t[3] * e.y[k];
      if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// Whether a tile side computed from caller geometry is usable; false for NaN.
bool usable_side(double side) { return side >= 1 && side <= kMaxTile; }

// Paints the outline under `matrix` into the width x height tile at `pixels` (zeroed before):
// its fill with `fill` when given, then its stroke when given.
void paint_tile(uint32_t* pixels, int width, int height, const RasterPath& outline,
                const BLMatrix2D& matrix, const std::optional<core::Color>& fill,
                const OutlinePaint& paint, bool with_stroke) {
  BLImage image = wrap_pixels(pixels, width, height, BL_FORMAT_PRGB32, intptr_t{width} * 4);
  BLContext ctx;
  begin_drawing(ctx, image);
  ctx.setTransform(matrix);
  if (fill) {
    ctx.setFillRule(paint.even_odd ? BL_FILL_RULE_EVEN_ODD : BL_FILL_RULE_NON_ZERO);
    ctx.fillPath(to_bl_path(outline), to_bl_color(*fill));
  }
  if (with_stroke && paint.stroke) stroke_path(ctx, outline, *paint.stroke, paint.stroke_color);
  ctx.end();
}

// The phase of a device coordinate: its fraction in steps of 1/kPhases, where a fraction that
// rounds up to a whole pixel is phase 0 of the next pixel.
int phase_of(float v) {
  const float fraction = v - std::floor(v);
  return to_int_clamped(std::round(fraction * kPhases), 0, kPhases) % kPhases;
}

int tile_corner(float v, float anchor, int phase) {
  return to_int_clamped(std::round(v - anchor - phase * kPhaseStep), -kFarCorner, kFarCorner);
}

}  // namespace

std::shared_ptr<StampTiles> build_stamp_tiles(const RasterPath& outline,
                                              const OutlinePaint& paint, bool per_point_colors,
                                              const core::Affine& transform) {
  const auto box = linear_box(outline, transform);
  if (!box) return nullptr;
  const double ox = std::floor(box->left - kTileMargin);
  const double oy = std::floor(box->top - kTileMargin);
  const double width = std::ceil(box->right + kTileMargin) - ox;
  const double height = std::ceil(box->bottom + kTileMargin) - oy;
  if (!usable_side(width) || !usable_side(height)) return nullptr;
  // A far-off origin means the outline is not centred on its marker; the tile transform must
  // still place it to a small fraction of a pixel through 32-bit floats.
  if (!(std::fabs(ox) <= kMaxTileOrigin && std::fabs(oy) <= kMaxTileOrigin)) {
    return nullptr;
  }
  const BLMatrix2D linear =
      to_bl_matrix({transform[0], transform[1], transform[2], transform[3], 0, 0});
  if (!drawable_matrix(linear)) return nullptr;

  auto tiles = std::make_shared<StampTiles>();
  tiles->width = to_int_clamped(width, 1, kMaxTile);
  tiles->height = to_int_clamped(height, 1, kMaxTile);
  tiles->anchor_x = to_float(-ox);
  tiles->anchor_y = to_float(-oy);
  const auto words = checked_mul(tiles->tile_pixels(), kPhases * kPhases);
  if (!words) throw std::bad_alloc();
  const bool separate_stroke = per_point_colors && paint.stroke;
  tiles->fill.assign(*words, 0);
  if (separate_stroke) tiles->stroke.assign(*words, 0);
  const std::optional<core::Color> fill = per_point_colors ? kCoverage : paint.fill;

  for (int phase_y = 0; phase_y < kPhases; ++phase_y) {
    for (int phase_x = 0; phase_x < kPhases; ++phase_x) {
      const int index = phase_y * kPhases + phase_x;
      const core::Affine at{transform[0], transform[1], transform[2], transform[3],
                            phase_x * kPhaseStep - ox, phase_y * kPhaseStep - oy};
      const BLMatrix2D matrix = to_bl_matrix(at);
      uint32_t* fill_tile = tiles->fill.data() + index * tiles->tile_pixels();
      paint_tile(fill_tile, tiles->width, tiles->height, outline, matrix, fill, paint,
                 !separate_stroke);
      if (separate_stroke) {
        uint32_t* stroke_tile = tiles->stroke.data() + index * tiles->tile_pixels();
        paint_tile(stroke_tile, tiles->width, tiles->height, outline, matrix, std::nullopt, paint,
                   true);
      }
    }
  }
  return tiles;
}

std::optional<StampPlacement> place_stamp(const StampTiles& tiles, const core::Affine& t,
                                          core::Point position) {
  const float x = to_float(t[0] * position.x + t[2] * position.y + t[4]);
  const float y = to_float(t[1] * position.x + t[3] * position.y + t[5]);
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const int phase_x = phase_of(x);
  const int phase_y = phase_of(y);
  return StampPlacement{phase_y * kPhases + phase_x, tile_corner(x, tiles.anchor_x, phase_x),
                        tile_corner(y, tiles.anchor_y, phase_y)};
}

void blit_tile(const PixelTarget& target, const StampTiles& tiles, const uint32_t* tile, int x,
               int y, const CoverageMask* mask, const core::Color* tint) {
  const int x0 = std::max(x, 0), x1 = std::min(x + tiles.width, target.width);
  const int y0 = std::max(y, 0), y1 = std::min(y + tiles.height, target.height);
  if (x0 >= x1 || y0 >= y1) return;
  const PixelRect pixels{target.pixels + static_cast<size_t>(y0) * target.stride + x0,
                         target.stride,
                         tile + static_cast<size_t>(y0 - y) * tiles.width + (x0 - x),
                         static_cast<size_t>(tiles.width),
                         mask != nullptr ? mask->data + y0 * mask->stride + x0 : nullptr,
                         mask != nullptr ? mask->stride : 0,
                         x1 - x0,
                         y1 - y0};
  blend_rect(pixels, tint);
}

MarkerExtent tile_extent(const StampTiles& tiles) {
  // A tile's top row lies within kPlacementSlack rows of the device y less the anchor.
  return {-tiles.anchor_y - kPlacementSlack, tiles.height + 2 * kPlacementSlack};
}

void stamp_markers(const PixelTarget& target, const core::MarkersNode& node,
                   const StampTiles& tiles, const core::Affine& transform,
                   const CoverageMask* mask) {
  // Bands repaint every series: a marker whose tile cannot reach the target's rows is passed
  // over before it is placed. Its tile's top row lies within kPlacementSlack rows of the device
  // y less the anchor, whatever the phase and rounding.
  const double lowest = target.height + tiles.anchor_y + kPlacementSlack;
  const double highest = tiles.anchor_y - tiles.height - kPlacementSlack;
  auto stamp = [&](size_t i) {
    const core::Point at = node.positions[i];
    const double device_y = transform[1] * at.x + transform[3] * at.y + transform[5];
    if (device_y >= lowest || device_y <= highest) return;
    const auto place = place_stamp(tiles, transform, at);
    if (!place) return;
    const core::Color* tint = node.colors ? &(*node.colors)[i] : nullptr;
    blit_tile(target, tiles, tiles.fill_tile(place->index), place->x, place->y, mask, tint);
    if (const uint32_t* stroke = tiles.stroke_tile(place->index)) {
      blit_tile(target, tiles, stroke, place->x, place->y, mask, nullptr);
    }
  };
  if (const auto markers = band_markers(tiles.rows, transform, target.height)) {
    for (uint32_t i : *markers) stamp(i);
    return;
  }
  for (size_t i = 0; i < node.positions.size(); ++i) stamp(i);
}

}  // namespace kestrine::raster
