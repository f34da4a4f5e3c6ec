// The raster renderer: a Scene to a premultiplied RGBA8 pixmap.
//
// Banding. A large, busy page is cut into horizontal bands of about kBandRows rows that the
// worker pool paints in parallel; each band is a view into the one page buffer and repaints
// every root node with the device transform shifted up by its first row. Bands are many more
// than workers, so an uneven page still balances. Small or quiet pages are one band on the
// calling thread, where splitting would cost more than it saves. Preparations that would
// otherwise repeat in every band (resampled images, marker stamps, and the shapes of paths that
// span many bands) are made once, before the bands start, into a RenderCache (render_cache.h)
// that the bands only read.
#pragma once

#include <cstdint>
#include <vector>

#include "core/scene.h"
#include "render_raster/pixmap.h"

namespace kestrine::raster {

// Rows per band: small enough for many more bands than workers.
inline constexpr uint32_t kBandRows = 32;

struct RenderOptions {
  // Benchmarks turn banding off to measure what it gains.
  bool allow_bands = true;
};

// The size in device pixels of `scene` rendered at `scale` (1 when not finite and positive).
struct PixelSize {
  uint32_t width;
  uint32_t height;
};
PixelSize page_pixel_size(const core::Scene& scene, double scale);

// Renders `scene` at `scale` device pixels per point on a white (or transparent) page.
// Throws ValueError with the size message when the raster would be too large.
Pixmap render_pixmap(const core::Scene& scene, bool transparent, double scale,
                     const RenderOptions& options = {});

// The work estimate that decides banding.
uint64_t scene_work(const std::vector<core::Node>& nodes, const core::Affine& transform);

}  // namespace kestrine::raster
