// Painting path nodes on the raster: the fill, then the stroke, solid or dashed.
#pragma once

#include <memory>

#include "core/scene.h"
#include "render_raster/band_context.h"
#include "render_raster/clip_mask.h"
#include "render_raster/device_box.h"
#include "render_raster/paint_target.h"
#include "render_raster/path_shapes.h"

namespace kestrine::raster {

// The shapes of a path that would otherwise be built again in each of the bands it spans, its
// curves flattened within the page rather than a band; null for any other path. Not of a dashed
// one: its dashes across the whole page could be far more than a band's at a time. `bounds` are
// the path's device bounds under `transform`.
std::shared_ptr<const PathShapes> shared_path_shapes(const core::PathNode& node,
                                                     const core::Affine& transform,
                                                     const Bounds& bounds, const Box& page);

// Paints `node` under `transform` within `mask`, from the shapes the band's cache prepared for
// it when there are any.
void render_path(Target& target, const core::PathNode& node, const core::Affine& transform,
                 const Mask* mask, BandContext& context);

}  // namespace kestrine::raster
