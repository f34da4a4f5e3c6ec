/*
 * Builds a path's fill area and stroke outline once, then paints them under a transform into a
 * target. pen_covers decides ahead whether a stroke's pen swallows a whole device box.
 * paint_shapes fills first and strokes second, and paints a plain box instead of the stroke when
 * the pen covers the box, either as the caller passed it or as the shapes' rows report.
 */
#include "render_raster/path_shapes.h"

#include <algorithm>
#include <cmath>

#include "render_raster/flatten.h"
#include "render_raster/stroke.h"

namespace kestrine::raster {

PathShapes path_shapes(const RasterPath& fill_path, const RasterPath& outline,
                       const OutlinePaint& paint, const core::Affine& transform) {
  PathShapes shapes;
  // Each shape is built only for the paint that uses it, and the other stays an empty path.
  if (paint.fill) shapes.fill = to_bl_path(fill_path);
  if (paint.stroke) shapes.stroke = stroke_outline(outline, *paint.stroke, transform);
  return shapes;
}

bool pen_covers(const Box& area, const Bounds& points, const OutlinePaint& paint,
                const core::Affine& transform) {
  if (!paint.stroke || !paint.stroke->dash.empty() ||
      paint.stroke->join != BL_STROKE_JOIN_ROUND || paint.stroke->cap == BL_STROKE_CAP_BUTT) {
    return false;
  }
  const double radius = 0.5 * std::fabs(paint.stroke->width) * least_stretch(transform);
  double farthest = 0;
  for (double x : {points.x0, points.x1}) {
    for (double y : {points.y0, points.y1}) {
      // Distances between the corners of two boxes bound those between any of their points, so the
      // largest of these sixteen is how far the pen must reach. For example, points in [0,10]² and
      // area [0,4]² give 10√2 ≈ 14.1, which a width of 30 covers when least_stretch is 1.
      farthest = std::max({farthest, std::hypot(x - area.x0, y - area.y0),
                           std::hypot(x - area.x1, y - area.y0),
                           std::hypot(x - area.x0, y - area.y1),
                           std::hypot(x - area.x1, y - area.y1)});
    }
  }
  return radius > farthest;  // false when a point is not finite
}

void paint_shapes(Target& target, const PathShapes& shapes, const OutlinePaint& paint,
                  const core::Affine& transform, const Mask* mask, const Box& box,
                  bool pen_covers_box) {
  const BLMatrix2D matrix = to_bl_matrix(transform);
  if (!drawable_matrix(matrix)) return;
  if (paint.fill) {
    paint_clipped(target, matrix, mask, [&](BLContext& ctx) {
      ctx.setFillRule(paint.even_odd ? BL_FILL_RULE_EVEN_ODD : BL_FILL_RULE_NON_ZERO);
      ctx.fillPath(shapes.fill, to_bl_color(*paint.fill));
    });
  }
  if (!paint.stroke) return;
  BLPath near;
  if (!pen_covers_box && shapes.stroke_rows) {
    pen_covers_box = shapes.stroke_rows->gather(box, transform, near);
  }
  if (pen_covers_box) {
    // The box is in device pixels, hence the identity matrix rather than `matrix`.
    paint_clipped(target, BLMatrix2D::makeIdentity(), mask, [&](BLContext& ctx) {
      ctx.fillRect(BLRectI(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0),
                   to_bl_color(paint.stroke_color));
    });
  } else {
    const BLPath& outline = shapes.stroke_rows ? near : shapes.stroke;
    paint_clipped(target, matrix, mask, [&](BLContext& ctx) {
      fill_stroke_outline(ctx, outline, paint.stroke_color);
    });
  }
}

}  // namespace kestrine::raster
