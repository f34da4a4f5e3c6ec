// Painting marker series on the raster: stamped from prepared tiles when the series is long,
// else marker by marker as paths (see stamp.h).
#pragma once

#include <memory>
#include <optional>

#include "core/scene.h"
#include "render_raster/band_context.h"
#include "render_raster/clip_mask.h"
#include "render_raster/paint_target.h"
#include "render_raster/stamp.h"

namespace kestrine::raster {

// The stamps of a series, or nothing when it is drawn marker by marker; for the bands of a page
// `page_rows` tall, with its markers by the rows they start in.
std::shared_ptr<const StampTiles> marker_stamps(const core::MarkersNode& node,
                                                const core::Affine& transform,
                                                std::optional<int> page_rows = std::nullopt);

// For the bands of a page `page_rows` tall, the markers of a long series drawn marker by marker
// (too large to stamp) by the rows they start in; nothing for a short series.
std::shared_ptr<const MarkerRows> drawn_marker_rows(const core::MarkersNode& node,
                                                    const core::Affine& transform,
                                                    int page_rows);

// Paints every marker of `node` under `transform` within `mask`, with the stamps the band's
// cache prepared for it (or its markers by rows) when the band has a cache. Throws Panic when the series has per-point
// colours of another count than its positions.
void render_markers(Target& target, const core::MarkersNode& node, const core::Affine& transform,
                    const Mask* mask, BandContext& context);

}  // namespace kestrine::raster
