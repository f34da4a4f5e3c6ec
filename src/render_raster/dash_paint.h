// Painting dashed strokes a piece of the line at a time.
#pragma once

#include "render_raster/flatten.h"
#include "core/scene.h"
#include "render_raster/clip_mask.h"
#include "render_raster/device_box.h"
#include "render_raster/paint_target.h"
#include "render_raster/raster_path.h"

namespace kestrine::raster {

// Strokes the dashes of `node` with `paint` under `transform`, cut within `window`, onto the
// target within `box`. The dashes are cut, stroked and filled a piece at a time, so that a line
// of millions of dashes needs the memory of a piece and of the box rather than of the line.
// One piece is filled as it is; several are filled into coverage of the box first, through
// which the colour is painted once, so that dashes of two pieces that cross are blended once,
// as those of one piece are.
void paint_dashes(Target& target, const core::PathNode& node, const OutlinePaint& paint,
                  const core::Affine& transform, const Mask* mask, const Box& box,
                  const DeviceWindow& window);

}  // namespace kestrine::raster
