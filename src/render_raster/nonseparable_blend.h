// The four blend modes of the compositing standard that mix a colour's channels together (hue,
// saturation, colour, luminosity): the rasterizer has the separable modes only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrine::raster {

enum class NonseparableMode : uint8_t { Hue, Saturation, Color, Luminosity };

// Puts `count` premultiplied 32-bit ARGB pixels of `source` onto those of `backdrop` with
// `mode`, as source-over does with the blended colour where both are present.
void blend_nonseparable(NonseparableMode mode, const uint32_t* source, uint32_t* backdrop,
                        size_t count);

}  // namespace kestrine::raster
