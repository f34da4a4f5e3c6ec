// Marker stamping.
//
// A scatter series repeats one small outline at up to millions of positions, and a path fill per
// marker spends nearly all its time setting up the path rather than touching pixels. The outline
// is therefore rasterised once for each of 8 x 8 sub-pixel phases into small premultiplied
// tiles, and every marker becomes one clipped tile copy with an integer source-over blend.
// Phases of 1/8 pixel keep each marker within 1/16 pixel of its exact place, and the tiles come
// from the same rasterizer as every other fill, so a stamped series matches one drawn marker by
// marker. Tiles are at most kMaxTile pixels a side, which bounds their memory; larger markers
// gain little and are drawn as paths. Per-point colours stamp a white coverage tile tinted at
// blit time, with the stroke in tiles of its own so that each marker's edge covers its own fill
// only. A banded render builds the tiles once before its bands start: bands differ from the page
// only by whole-pixel shifts, so they choose the same phases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/scene.h"
#include "render_raster/marker_rows.h"
#include "render_raster/raster_path.h"

namespace kestrine::raster {

// Series of more positions than this are stamped: below it, building the 64 tiles costs more
// than drawing the markers one by one.
inline constexpr size_t kStampThreshold = 63;
// Largest tile side in pixels: 64 tiles (twice with separate stroke tiles) of at most this size
// stay small, and markers this large are cheap to draw as paths by comparison.
inline constexpr int kMaxTile = 96;
// Sub-pixel phases per axis: 1/8-pixel steps put every marker within 1/16 pixel of its place.
inline constexpr int kPhases = 8;

struct StampTiles {
  int width = 0;
  int height = 0;
  // From a tile's top-left corner to the marker centre at phase 0, in pixels.
  float anchor_x = 0;
  float anchor_y = 0;
  // kPhases * kPhases tiles of width * height premultiplied pixels in the rasterizer's native
  // 32-bit ARGB words, tile phase_y * kPhases + phase_x at offset index * width * height.
  std::vector<uint32_t> fill;
  // Empty, or tiles laid out like `fill`: the stroke of series with per-point colours.
  std::vector<uint32_t> stroke;
  // Empty unless the tiles were prepared for the bands of a page.
  MarkerRows rows;

  size_t tile_pixels() const { return static_cast<size_t>(width) * height; }
  const uint32_t* fill_tile(int index) const { return fill.data() + index * tile_pixels(); }
  const uint32_t* stroke_tile(int index) const {
    return stroke.empty() ? nullptr : stroke.data() + index * tile_pixels();
  }
};

// The tiles of `outline` painted with `paint` under the linear part of `transform`, or nothing
// when the transformed outline is not finite or its tile would not fit in 1..kMaxTile pixels.
// With `per_point_colors` the fill tiles hold white coverage and the stroke has tiles of its own.
// The stroke does not enlarge the tile: beyond 1.5 pixels outside the outline it is cut.
std::shared_ptr<StampTiles> build_stamp_tiles(const RasterPath& outline,
                                              const OutlinePaint& paint, bool per_point_colors,
                                              const core::Affine& transform);

// The rows a marker's tile may cover around its device y, whatever its phase and rounding.
MarkerExtent tile_extent(const StampTiles& tiles);

// Premultiplied 32-bit ARGB pixels that tiles are blended into; `stride` in pixels.
struct PixelTarget {
  uint32_t* pixels;
  int width;
  int height;
  size_t stride;
};

// 8-bit coverage of the target's size; `stride` in bytes.
struct CoverageMask {
  const uint8_t* data;
  size_t stride;
};

// Where a marker at page point `position` is stamped: the tile and its top-left pixel.
struct StampPlacement {
  int index;
  int x;
  int y;
};

// The placement under `transform`, or nothing when the device point is not finite.
std::optional<StampPlacement> place_stamp(const StampTiles& tiles, const core::Affine& transform,
                                          core::Point position);

// Composites `tile` with its top-left corner at (x, y), source-over, through `mask` (when
// given), tinted with `tint` (when given: the tile then holds coverage only).
void blit_tile(const PixelTarget& target, const StampTiles& tiles, const uint32_t* tile, int x,
               int y, const CoverageMask* mask, const core::Color* tint);

// Stamps every marker of `node` in order, its fill tile and then its stroke tile.
void stamp_markers(const PixelTarget& target, const core::MarkersNode& node,
                   const StampTiles& tiles, const core::Affine& transform,
                   const CoverageMask* mask);

}  // namespace kestrine::raster
