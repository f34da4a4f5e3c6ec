// Painting groups on the raster: their transform, clip and opacity over their children.
#pragma once

#include "core/scene.h"
#include "render_raster/band_context.h"
#include "render_raster/clip_mask.h"
#include "render_raster/paint_target.h"

namespace kestrine::raster {

// A translucent group, or one clipped by coverage, is painted into a layer of the area it may
// touch and then composited at its opacity, through its coverage. Inside the layer an enclosing
// rectangle still clips the drawings; a coverage clip lies within it anyway, and the rectangle
// clips the compositing.
void render_group(Target& target, const core::Group& group, const core::Affine& transform,
                  const Mask* mask, BandContext& context);

}  // namespace kestrine::raster
