/*
 * Paints path nodes band by band. Each call first rejects paths whose bounds and stroke reach miss
 * the drawable area, then flattens curves only within a window around that area.
 * shared_path_shapes prepares shapes once per page for tall undashed paths, and render_path uses
 * those prepared shapes when the band's cache has them. Otherwise it builds shapes for the band,
 * and dashed strokes are cut separately after the fill.
 */
#include "render_raster/path_paint.h"

#include <optional>
#include <utility>

#include "render_raster/dash_paint.h"
#include "render_raster/outline_reach.h"
#include "render_raster/raster_path.h"
#include "render_raster/render.h"

namespace kestrine::raster {
namespace {

// Paths taller than this many pixels have their shapes built once for all bands.
constexpr double kSharedPathRows = kBandRows;

// The shapes of `node` painted with `paint`, which has no dashes, under `transform`, its curves
// flattened within `window`; nothing when the path does not convert.
std::optional<PathShapes> windowed_shapes(const core::PathNode& node, const OutlinePaint& paint,
                                          const core::Affine& transform,
                                          const DeviceWindow& window) {
  // A nullopt here means the path did not convert, and the caller then paints nothing.
  const auto path = flattened_path(node.path, transform, window);
  if (!path) return std::nullopt;
  return path_shapes(*path, *path, paint, transform);
}

// The paint of a path node under `transform`, a dash pattern finer than the pixels resolved.
OutlinePaint path_paint(const core::PathNode& node, const core::Affine& transform) {
  OutlinePaint paint = outline_paint(node.fill, node.even_odd, node.stroke);
  resolve_fine_dashes(paint, transform);
  return paint;
}

}  // namespace

std::shared_ptr<const PathShapes> shared_path_shapes(const core::PathNode& node,
                                                     const core::Affine& transform,
                                                     const Bounds& bounds, const Box& page) {
  const OutlinePaint paint = path_paint(node, transform);
  // Sharing is refused for paint that draws nothing, for dashed strokes and for a matrix the
  // rasterizer cannot draw with.
  if (!paint.paints_anything() || (paint.stroke && !paint.stroke->dash.empty()) ||
      !drawable_matrix(to_bl_matrix(transform))) {
    return nullptr;
  }
  // Written as a negation so NaN bounds also return null. Paths no taller than a band are built
  // per band instead.
  if (!(bounds.y1 - bounds.y0 > kSharedPathRows)) return nullptr;
  const double reach = paint_reach(paint, transform);
  // The page, not a band, bounds the window, so the shared shapes hold everything any band of the
  // page can show.
  const Box box = pixel_box(bounds, reach).intersect(page);
  if (box.empty()) return nullptr;
  auto shapes = windowed_shapes(node, paint, transform, outline_window(box, reach));
  if (!shapes) return nullptr;
  auto shared = std::make_shared<PathShapes>(std::move(*shapes));
  // Only a stroked path gets stroke_rows, built from its stroke shape under the same transform.
  if (paint.stroke) shared->stroke_rows.emplace(shared->stroke, transform);
  return shared;
}

void render_path(Target& target, const core::PathNode& node, const core::Affine& transform,
                 const Mask* mask, BandContext& context) {
  const OutlinePaint paint = path_paint(node, transform);
  if (!paint.paints_anything()) return;
  const Prepared* prepared = prepared_for(context, &node);
  const PathShapes* shared = prepared != nullptr ? prepared->shapes.get() : nullptr;
  // Bands repaint every node: reject the ones that cannot reach this band before converting.
  const Bounds bounds = prepared == nullptr ? path_bounds(node.path, transform)
                                            : Bounds{prepared->linear_bounds.x0 + transform[4],
                                                     prepared->linear_bounds.y0 + transform[5],
                                                     prepared->linear_bounds.x1 + transform[4],
                                                     prepared->linear_bounds.y1 + transform[5]};
  const double reach = paint_reach(paint, transform);
  const Box area = drawable_area(target, mask);
  const Box box = pixel_box(bounds, reach).intersect(area);
  if (box.empty() || !drawable_matrix(to_bl_matrix(transform))) return;
  // When the pen covers the whole area wherever the outline passes, only the fill shape is built,
  // within the box grown by no stroke reach. The full paint is passed with the covering flag so
  // the area is painted whole.
  if (pen_covers(area, bounds, paint, transform)) {
    OutlinePaint fill_only = paint;
    fill_only.stroke.reset();
    if (auto shapes = windowed_shapes(node, fill_only, transform, outline_window(box, 0))) {
      paint_shapes(target, *shapes, paint, transform, mask, box, true);
    }
    return;
  }
  // Shared shapes are used only past the checks above, so a covering pen still takes the cheaper
  // fill-only route.
  if (shared != nullptr) {
    paint_shapes(target, *shared, paint, transform, mask, box);
    return;
  }
  const DeviceWindow window = outline_window(box, reach);
  if (!paint.stroke || paint.stroke->dash.empty()) {
    if (auto shapes = windowed_shapes(node, paint, transform, window)) {
      paint_shapes(target, *shapes, paint, transform, mask, box);
    }
    return;
  }
  // Dashed: the fill is painted without the stroke, then the dashes are cut and painted within the
  // same window, so only the dashes near this band are made.
  OutlinePaint fill_only = paint;
  fill_only.stroke.reset();
  const auto shapes = windowed_shapes(node, fill_only, transform, window);
  if (!shapes) return;
  paint_shapes(target, *shapes, fill_only, transform, mask, box);
  paint_dashes(target, node, paint, transform, mask, box, window);
}

}  // namespace kestrine::raster
