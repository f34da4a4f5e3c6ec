// How far the paint of an outline reaches on the device, and the window its curves are
// flattened and its dashes cut within.
#pragma once

#include "render_raster/flatten.h"
#include "core/scene.h"
#include "render_raster/device_box.h"
#include "render_raster/raster_path.h"

namespace kestrine::raster {

// Curves are flattened and dashes cut within the drawing's box grown by the stroke's reach and
// this many pixels more, so that what is cut off, and its anti-aliased edges, stay out of sight.
inline constexpr double kWindowMarginPixels = 2;

// How far beyond its path the paint of an outline reaches, in device pixels.
double paint_reach(const OutlinePaint& paint, const core::Affine& transform);

// The device window that matters to an outline drawn within `box` whose paint reaches `reach`
// pixels beyond it (see kWindowMarginPixels).
DeviceWindow outline_window(const Box& box, double reach);

}  // namespace kestrine::raster
