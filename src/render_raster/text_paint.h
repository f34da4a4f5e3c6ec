// Painting text nodes on the raster: each glyph's outline filled straight into the target's
// pixels (see glyph_fill.h).
#pragma once

#include "core/scene.h"
#include "render_raster/band_context.h"
#include "render_raster/clip_mask.h"
#include "render_raster/paint_target.h"

namespace kestrine::raster {

// Paints the glyphs of `node` under `transform` within `mask`, with the band's fonts.
void render_text(Target& target, const core::TextNode& node, const core::Affine& transform,
                 const Mask* mask, BandContext& context);

}  // namespace kestrine::raster
