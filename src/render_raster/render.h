// The raster renderer: a Scene to a premultiplied RGBA8 pixmap.
//
// Banding. A large, busy page is cut into horizontal bands of about kBandRows rows that the
// worker pool paints in parallel; each band is a view into the one page buffer and repaints
// every root node with the device transform shifted up by its first row. Bands are many more
// than workers, so an uneven page still balances. Small or quiet pages are one band on the
// calling thread, where splitting would cost more than it saves. Preparations that would
// otherwise repeat in every band (resampled images, marker stamps, and the shapes of paths that
// span many bands) are made once, before the bands start, into a RenderCache that the bands only
// read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "core/scene.h"
#include "render_raster/device_box.h"
#include "render_raster/pixmap.h"

namespace kestrine::raster {

// Outputs above this many bytes are refused before anything is allocated.
inline constexpr double kRasterByteLimit = 4e9;
// Rows per band: small enough for many more bands than workers.
inline constexpr uint32_t kBandRows = 32;
// Banding pays only from this many pixels and this much work upwards.
inline constexpr double kBandMinPixels = 250000;
inline constexpr uint64_t kBandMinWork = 400000;
// Above this many bytes of nested clip masks and opacity layers for the whole page, the page is
// banded whatever its work, so that each mask and layer is only a band's size.
inline constexpr double kLayerByteBudget = 512e6;

// Identity of a resampled image: the pixel buffer and the target size.
struct ImageKey {
  const void* buffer;
  uint32_t width;
  uint32_t height;
  auto operator<=>(const ImageKey&) const = default;
};

// Marker stamps are defined by the marker stamper, path shapes by the renderer; the cache only
// holds them.
struct StampTiles;
struct PathShapes;

// What was prepared for one path (its shapes) or marker series (its stamps), when anything was.
struct Prepared {
  const void* node;  // the PathNode or MarkersNode
  std::shared_ptr<const PathShapes> shapes;
  // A path's device bounds under the linear part of the transform, which bands (drawing under
  // translations of it) place instead of measuring the path again. Kept here, beside the nodes a
  // band looks through, rather than with the shapes.
  Bounds linear_bounds;
  std::shared_ptr<const StampTiles> stamps;
};

// Built before the bands start, read-only while they run.
struct RenderCache {
  std::map<ImageKey, Pixmap> images;
  // Every path and marker series in the order a band visits them.
  std::vector<Prepared> prepared;
};

struct RenderOptions {
  // Benchmarks turn banding off to measure what it gains.
  bool allow_bands = true;
};

// Renders `scene` at `scale` device pixels per point on a white (or transparent) page.
// Throws ValueError with the size message when the raster would be too large.
Pixmap render_pixmap(const core::Scene& scene, bool transparent, double scale,
                     const RenderOptions& options = {});

// The work estimate that decides banding.
uint64_t scene_work(const std::vector<core::Node>& nodes, const core::Affine& transform);

}  // namespace kestrine::raster
