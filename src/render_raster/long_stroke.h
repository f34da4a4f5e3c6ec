// Strokes of long polylines painted piece by piece (stroke_pieces.h cuts them).
//
// Pieces overlap. A translucent colour blended once per piece would come out darker where they
// do, and a clip applied piece by piece would cost a group per piece. So the pieces are stroked
// as opaque coverage into an 8-bit mask of the area the stroke may touch, the clip is multiplied
// in, and the colour is composited through that mask once, as a whole stroke composites its own
// coverage once. Only an opaque colour on an unclipped target, which blends to the same pixels
// whether once or twice, is stroked straight onto the target, without the mask.
// Pieces beyond the area are passed over, which in a banded render is most of them.
#pragma once

#include <cairo.h>

#include "core/color.h"
#include "render_raster/raster_path.h"
#include "render_raster/stroke_pieces.h"

namespace kestrine::raster {

// The device pixels a stroke may paint: [x0, x1) x [y0, y1), inside the target.
struct PaintArea {
  int x0, y0, x1, y1;
};

// Strokes `cut` with `stroke` and `color` onto the target of `cr` under `matrix` (the matrix it
// was cut under, or that matrix moved by whole pixels, as a band moves it), within `area`,
// through `clip` (an 8-bit mask of the target's size) when given. `reach` is how far in device
// pixels the stroke may reach beyond its path.
void stroke_cut(cairo_t* cr, const CutStroke& cut, const RasterStroke& stroke,
                const core::Color& color, const cairo_matrix_t& matrix, cairo_surface_t* clip,
                const PaintArea& area, double reach);

}  // namespace kestrine::raster
