// Geometry that reaches beyond the rasterizer's coordinate range.
//
// cairo keeps device coordinates in 24.8 fixed point, so a point more than about 8.4 million
// pixels away would wrap around and draw garbage; a deeply zoomed plot easily has such points.
// That geometry is cut down to a window around the target before it is handed over. Fills are
// clipped subpath by subpath (clipping a polygon against a convex window keeps the winding
// number of every point inside the window, so both fill rules still hold). Strokes are cut into
// runs of the segments that reach the window, each stroked with the dash offset of the length
// cut away before it, so dashes keep their phase. Curves are flattened first, finely enough that
// the flattening error stays near a tenth of a pixel; curves that cannot reach the window are
// not flattened at all (see flatten_cubic).
#pragma once

#include <cairo.h>

#include <vector>

#include "render_raster/raster_path.h"

namespace kestrine::raster {

// A device-space rectangle the geometry is cut to.
struct DeviceWindow {
  double x0, y0, x1, y1;
};

// Whether cairo can take every coordinate of `window`.
bool window_in_range(const DeviceWindow& window);

// Replaces the current path of `cr` with the fill outline of `path` (under `matrix`) clipped to
// `window`, in device coordinates: the caller draws it under the identity matrix. Returns false
// when nothing is left.
bool set_clipped_fill_path(cairo_t* cr, const RasterPath& path, const cairo_matrix_t& matrix,
                           const DeviceWindow& window);

// A piece of a stroked outline, in user coordinates, to be stroked under the original matrix.
struct StrokeRun {
  std::vector<double> xs;
  std::vector<double> ys;
  bool closed = false;
  // The length along the subpath, in user units, before the run starts.
  double dash_offset = 0;
};

// The runs of `path` whose segments reach `window` (under `matrix`). Only a `dashed` stroke
// needs the exact length of the curves that miss the window.
std::vector<StrokeRun> clipped_stroke_runs(const RasterPath& path, const cairo_matrix_t& matrix,
                                           const DeviceWindow& window, bool dashed);

}  // namespace kestrine::raster
