// The preparations a banded render makes once, before its bands start, that every band would
// otherwise repeat: resampled images, marker stamps, and the shapes of paths that span many
// bands. The bands only read them.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/scene.h"
#include "render_raster/device_box.h"
#include "render_raster/pixmap.h"

namespace kestrine::raster {

// Identity of a resampled image: the pixel buffer and the target size.
struct ImageKey {
  const void* buffer;
  uint32_t width;
  uint32_t height;
  auto operator<=>(const ImageKey&) const = default;
};

// Marker stamps are defined by the marker stamper, path shapes by the path painters; the cache
// only holds them.
struct StampTiles;
struct PathShapes;
struct MarkerRows;

// What was prepared for one path (its shapes) or marker series (its stamps), when anything was.
struct Prepared {
  const void* node;  // the PathNode or MarkersNode
  std::shared_ptr<const PathShapes> shapes;
  // A path's device bounds under the linear part of the transform, which bands (drawing under
  // translations of it) place instead of measuring the path again. Kept here, beside the nodes a
  // band looks through, rather than with the shapes.
  Bounds linear_bounds;
  std::shared_ptr<const StampTiles> stamps;
  // A series drawn marker by marker: its markers by the rows they start in.
  std::shared_ptr<const MarkerRows> drawn_rows;
};

// Built before the bands start, read-only while they run.
struct RenderCache {
  std::map<ImageKey, Pixmap> images;
  // Every path and marker series in the order a band visits them.
  std::vector<Prepared> prepared;
};

// Fills `cache` with the preparations every band of the `page` would otherwise repeat, for the
// nodes `root` drawn under `transform`, made on all workers.
void build_render_cache(const std::vector<core::Node>& root, const core::Affine& transform,
                        const Box& page, RenderCache& cache);

}  // namespace kestrine::raster
