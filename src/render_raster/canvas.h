// Images and contexts of the rasterizer over memory we own: band tiles, layers, masks, tiles of
// marker stamps.
#pragma once

#include <blend2d.h>

#include <cstdint>

namespace kestrine::raster {

// How far in device pixels the rasterizer's flattened curves may stray from the curves: a
// quarter of its default, so that the thin ring a stroked circle is keeps its area to a percent.
inline constexpr double kCurveFlatness = 0.05;

// An image of the rasterizer over `data`. Blend2D reports a failure (an allocation for the
// image's header) as a result code; it becomes MemoryError instead of a crash further down.
BLImage wrap_pixels(void* data, int width, int height, BLFormat format, intptr_t stride);

// Begins a synchronous context on `image`: bands are our parallelism, each on its own thread.
void begin_drawing(BLContext& ctx, BLImage& image);

}  // namespace kestrine::raster
