#include "render_raster/marker_paint.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "render_raster/flatten.h"
#include "render_raster/device_box.h"
#include "render_raster/outline_reach.h"
#include "render_raster/path_shapes.h"
#include "render_raster/raster_path.h"
#include "util/errors.h"

namespace kestrine::raster {
namespace {

// The device box an outline painted with `paint` may touch, within what the target lets it draw.
Box outline_box(const Target& target, const core::Path& path, const OutlinePaint& paint,
                const core::Affine& transform, const Mask* mask) {
  return pixel_box(path_bounds(path, transform), paint_reach(paint, transform))
      .intersect(drawable_area(target, mask));
}

// The markers of `node` that can reach `target`: those of the band's buckets on a banded page,
// else all of them.
std::vector<uint32_t> reaching_markers(const Target& target, const core::MarkersNode& node,
                                       const core::Affine& transform, const MarkerRows* rows) {
  if (rows != nullptr) {
    if (auto markers = band_markers(*rows, transform, target.height)) return std::move(*markers);
  }
  std::vector<uint32_t> all(node.positions.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint32_t>(i);
  return all;
}

// Each marker as an ordinary path, filled with its own colour when the series has them. The
// shapes are built once for all of them, under the linear part of the transform and within a
// window that holds what any of them can show.
void draw_markers(Target& target, const core::MarkersNode& node, OutlinePaint paint,
                  const core::Affine& transform, const Mask* mask, const MarkerRows* rows) {
  const Box area = drawable_area(target, mask);
  if (area.empty()) return;
  const std::vector<uint32_t> markers = reaching_markers(target, node, transform, rows);
  Bounds centres;
  for (uint32_t i : markers) centres.add(transform, node.positions[i].x, node.positions[i].y);
  if (!(centres.x0 <= centres.x1 && centres.y0 <= centres.y1)) return;  // none is finite
  const core::Affine linear{transform[0], transform[1], transform[2], transform[3], 0, 0};
  const DeviceWindow around = outline_window(area, paint_reach(paint, linear));
  const auto outline = flattened_path(node.marker, linear,
                                      {around.x0 - centres.x1, around.y0 - centres.y1,
                                       around.x1 - centres.x0, around.y1 - centres.y0});
  if (!outline || !drawable_matrix(to_bl_matrix(transform))) return;
  // A pen that covers the area wherever the outline passes is painted as the area.
  const Bounds reach = path_bounds(node.marker, linear);
  const bool covers = pen_covers(area,
                                 {centres.x0 + reach.x0, centres.y0 + reach.y0,
                                  centres.x1 + reach.x1, centres.y1 + reach.y1},
                                 paint, linear);
  if (node.colors) paint.fill = node.colors->front();  // so that the fill's shape is built
  OutlinePaint built = paint;
  if (covers) built.stroke.reset();
  const PathShapes shapes = path_shapes(*outline, *outline, built, linear);
  for (uint32_t i : markers) {
    const core::Point at = node.positions[i];
    const core::Affine placed = core::compose(transform, {1, 0, 0, 1, at.x, at.y});
    if (node.colors) paint.fill = (*node.colors)[i];
    const Box box = outline_box(target, node.marker, paint, placed, mask);
    if (!box.empty()) paint_shapes(target, shapes, paint, placed, mask, box, covers);
  }
}

void stamp_into(Target& target, const core::MarkersNode& node, const StampTiles& stamps,
                const core::Affine& transform, const Mask* mask) {
  draw_into_pixels(target, mask, [&](const PixelTarget& pixels, const CoverageMask* coverage) {
    stamp_markers(pixels, node, stamps, transform, coverage);
  });
}

}  // namespace

std::shared_ptr<const StampTiles> marker_stamps(const core::MarkersNode& node,
                                                const core::Affine& transform,
                                                std::optional<int> page_rows) {
  if (node.positions.size() <= kStampThreshold) return nullptr;
  // A marker larger than a tile is drawn marker by marker; the window keeps its flattening small.
  const double reach = kMaxTile + kWindowMarginPixels;
  auto outline = flattened_path(node.marker, {transform[0], transform[1], transform[2],
                                              transform[3], 0, 0},
                                {-reach, -reach, reach, reach});
  if (!outline) return nullptr;
  auto tiles = build_stamp_tiles(*outline, outline_paint(node.fill, node.even_odd, node.stroke),
                                 node.colors.has_value(), transform);
  if (tiles && page_rows) {
    tiles->rows = marker_rows(tile_extent(*tiles), node.positions, transform, *page_rows);
  }
  return tiles;
}

std::shared_ptr<const MarkerRows> drawn_marker_rows(const core::MarkersNode& node,
                                                    const core::Affine& transform,
                                                    int page_rows) {
  if (node.positions.size() <= kStampThreshold) return nullptr;
  const OutlinePaint paint = outline_paint(node.fill, node.even_odd, node.stroke);
  const core::Affine linear{transform[0], transform[1], transform[2], transform[3], 0, 0};
  const Bounds reach = path_bounds(node.marker, linear);
  // As far as outline_box lets a marker reach: its paint, anti-aliasing and rounding.
  const double margin = paint_reach(paint, linear) + 2;
  const MarkerExtent extent{reach.y0 - margin, reach.y1 - reach.y0 + 2 * margin};
  if (!std::isfinite(extent.top) || !std::isfinite(extent.height)) return nullptr;
  return std::make_shared<const MarkerRows>(
      marker_rows(extent, node.positions, transform, page_rows));
}

void render_markers(Target& target, const core::MarkersNode& node, const core::Affine& transform,
                    const Mask* mask, BandContext& context) {
  if (node.colors && node.colors->size() != node.positions.size()) {
    throw Panic("a marker series has " + std::to_string(node.colors->size()) +
                " colours for " + std::to_string(node.positions.size()) + " positions");
  }
  const Prepared* prepared = prepared_for(context, &node);
  const MarkerRows* rows = prepared != nullptr ? prepared->drawn_rows.get() : nullptr;
  const OutlinePaint paint = outline_paint(node.fill, node.even_odd, node.stroke);
  if (node.positions.empty() || !paint.paints_anything()) return;
  std::shared_ptr<const StampTiles> stamps;
  if (context.cache == nullptr) {
    stamps = marker_stamps(node, transform);
  } else if (prepared != nullptr) {
    stamps = prepared->stamps;
  }
  if (stamps) {
    stamp_into(target, node, *stamps, transform, mask);
  } else {
    draw_markers(target, node, paint, transform, mask, rows);
  }
}

}  // namespace kestrine::raster
