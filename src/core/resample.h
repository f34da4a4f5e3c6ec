// Bringing an image to another pixel size with an area-averaging (box) filter.
//
// Why it is built this way. Renderers resample an image once to about its device size and then
// copy it with nearest-neighbour sampling, so the filter must not alias when it reduces and must
// not smear when it enlarges. A box filter does both: a reduction averages every source pixel
// under a target pixel in proportion to the area it covers; an enlargement copies the pixel
// underneath and blends two only where a target pixel straddles their border. The filter is
// separable, so it runs as two passes over tap lists computed once per axis, in the order that
// keeps the intermediate buffer smaller (at most the square root of source pixels times target
// pixels). Colours are averaged premultiplied, so transparent pixels lend no colour to their
// neighbours. A colormapped image is averaged in value space instead and re-coloured through its
// lookup table, so an enlarged or reduced heatmap shows only colours of its colormap; its holes
// (values without a colour) lower the coverage, which becomes alpha, instead of dragging the
// values around them toward either end. Every target pixel is one fixed sequence of sums, so the
// result is the same whatever the number of workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/image.h"
#include "core/scene.h"
#include "util/large_buffer.h"

namespace kestrine::core {

// The box filter of one axis: for every destination index, its run of source taps.
struct AxisTaps {
  std::vector<uint32_t> index;  // source index of each tap
  std::vector<float> weight;    // a destination's weights sum to 1
  std::vector<size_t> start;    // destination e's taps are [start[e], start[e + 1])
};

// The taps that map `source` samples onto `destination` samples. Throws Panic when either
// length is 0.
AxisTaps box_filter(uint32_t source, uint32_t destination);

// `image` at width x height, as pixels without a field: re-coloured from its field when it has
// a complete one, else from its pixels. Nothing when a size is 0 or neither the field nor the
// pixels fill the image's grid. Throws MemoryLimit, before allocating, when the work would not
// fit in the memory available.
std::optional<ImageData> resampled_to(const ImageData& image, uint32_t width, uint32_t height);

// As resampled_to, the width * height * 4 bytes alone, in `form`: the raster draws premultiplied
// pixels, and writing them so in the resampling's own pass saves it a pass and a copy.
std::optional<LargeArray<uint8_t>> resampled_pixels(const ImageData& image, uint32_t width,
                                                    uint32_t height, PixelForm form);

}  // namespace kestrine::core
