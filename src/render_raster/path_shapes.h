// What the rasterizer fills for an outline, its fill's area and its stroke's outline, built
// once and painted under one or many transforms (a path node, or every marker of a series).
#pragma once

#include <blend2d.h>

#include <optional>

#include "core/scene.h"
#include "render_raster/clip_mask.h"
#include "render_raster/device_box.h"
#include "render_raster/paint_target.h"
#include "render_raster/raster_path.h"
#include "render_raster/stroke_rows.h"

namespace kestrine::raster {

// What the rasterizer fills for a path under its node's transform: the area its fill covers and
// its stroke's outline, each left empty when it is not painted; the outline by rows too when the
// shapes are shared by bands.
struct PathShapes {
  BLPath fill;
  BLPath stroke;
  std::optional<StrokeRows> stroke_rows;
};

// The shapes of `fill_path` filled and `outline` (the same path, or its dashes) stroked with
// `paint` under `transform`.
PathShapes path_shapes(const RasterPath& fill_path, const RasterPath& outline,
                       const OutlinePaint& paint, const core::Affine& transform);

// Whether a stroke of `paint` along a path whose points lie in the device box `points` covers
// all of `area`: its pen, anywhere in the box, reaches every corner of the area. Such a stroke
// is painted as the area itself, however much larger than the page its outline would be.
//
// Solid strokes with round joins and round or square caps only: they cover every point within
// half their width of the path. A point nearest to the inside of a segment lies in that
// segment's piece; one nearest to a vertex lies on the outer side of its corner, in the sector
// of its round join, or beyond an open end, in its cap. Butt caps and bevels leave such points
// out.
bool pen_covers(const Box& area, const Bounds& points, const OutlinePaint& paint,
                const core::Affine& transform);

// Paints the fill and then the stroke of `shapes` under `transform`; `box` bounds the drawing.
// A stroke whose pen covers the box (see pen_covers) is painted as the box.
void paint_shapes(Target& target, const PathShapes& shapes, const OutlinePaint& paint,
                  const core::Affine& transform, const Mask* mask, const Box& box,
                  bool pen_covers_box = false);

}  // namespace kestrine::raster
