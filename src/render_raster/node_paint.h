// Painting any node on the raster: each kind by its own painter.
#pragma once

#include "core/scene.h"
#include "render_raster/band_context.h"
#include "render_raster/clip_mask.h"
#include "render_raster/paint_target.h"

namespace kestrine::raster {

// Paints `node` under `transform` onto the target, within `mask` when there is one.
void render_node(Target& target, const core::Node& node, const core::Affine& transform,
                 const Mask* mask, BandContext& context);

}  // namespace kestrine::raster
