// Stroking on the raster.
//
// Paths of straight segments, which every data line and every dash is, are stroked here as
// pieces that the rasterizer fills together: a quadrilateral per segment, at each corner the
// piece on its outer side (for a round join the sector of the pen's circle between the two
// segments, for a bevel the triangle, for a miter that triangle with its tip), and at each open
// end its cap (half the pen's circle, or the end lengthened by half the width). Every piece is
// wound the same way round, so the nonzero fill covers each point that any piece covers.
//
// Why not the rasterizer's own stroker for them: it offsets the two sides of a subpath and, at
// an inner corner, cuts the two offset lines where they cross. Along a dense line whose segments
// are shorter than its width, those cuts wind the outline backwards round small areas, which the
// nonzero fill leaves as holes inside the line. Why these pieces and not simpler overlapping ones
// (a disc at every corner): the rasterizer adds up the coverage of pieces that overlap within an
// edge pixel, so overlaps darken edges; these pieces meet edge to edge except on the inner side
// of a corner. Paths with curves are flattened first (flattened_path).
//
// Pieces are built in user space and filled under the drawing's transform, so a non-uniform
// transform shapes the pen as it shapes the path.
#pragma once

#include <blend2d.h>

#include <optional>

#include "core/color.h"
#include "core/scene.h"
#include "render_raster/raster_path.h"

namespace kestrine::raster {

// The outline whose nonzero fill is `path`, which has no curves, stroked with `stroke`, for
// drawing under `transform`.
BLPath stroke_outline(const RasterPath& path, const RasterStroke& stroke,
                      const core::Affine& transform);

// Fills a stroke outline in `color` under the context's transform.
void fill_stroke_outline(BLContext& ctx, const BLPath& outline, const core::Color& color);

// Strokes `path`, which has no curves, with `stroke` in `color` under the context's transform.
void stroke_path(BLContext& ctx, const RasterPath& path, const RasterStroke& stroke,
                 const core::Color& color);

}  // namespace kestrine::raster
