// Painting image nodes on the raster.
//
// An image is first brought to about its size in device pixels by the area-averaging resampler
// (re-coloured through the lookup table when it is a colormapped field), premultiplied, and then
// copied onto the target with nearest-neighbour sampling. The filtering happens once per image
// and size (in a banded render once per render, through the RenderCache); each band only copies.
//
// The copy is our own loop rather than the rasterizer's image pattern: mapping each device
// pixel's centre back through the inverse transform in double precision keeps the edges of a
// strongly enlarged image (a 30,000-fold zoom) in place and takes sources of any width, where
// the rasterizer's images stop at 65535 pixels a side; premultiplied source-over through the
// clip mask's coverage is a few integer operations per pixel.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "core/image_size.h"
#include "core/scene.h"
#include "render_raster/pixmap.h"
#include "render_raster/render_cache.h"
#include "render_raster/stamp.h"
#include "util/limits.h"

namespace kestrine::raster {

// The size `node`'s image is pre-sampled to before it is drawn under `transform`.
core::TargetSize image_target_size(const core::ImageNode& node, const core::Affine& transform);

// `image` sampled to width x height and premultiplied (RGBA8), or nothing when its pixels cannot
// be used (a zero size, a pixel buffer that does not fill the grid, an unaddressable width).
std::optional<Pixmap> image_pixmap(const core::ImageData& image, uint32_t width, uint32_t height);

// The cache entry of `node` drawn under `transform` (the render's base transform composed with
// the groups above it); nothing is added when the image cannot be drawn.
void add_image_cache_entry(const core::ImageNode& node, const core::Affine& transform,
                           std::map<ImageKey, Pixmap>& images);

// Paints `node` under `transform` with full opacity, through `mask` when there is one. The
// pre-sampled pixmap comes from `cache` when it holds it, else it is made here.
void draw_image(const PixelTarget& target, const CoverageMask* mask, const core::ImageNode& node,
                const core::Affine& transform, const RenderCache* cache);

}  // namespace kestrine::raster
