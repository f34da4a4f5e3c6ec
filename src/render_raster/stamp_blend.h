// Rows of premultiplied pixels composited source-over: the work of every marker stamp, one tile
// row at a time. Vector loops (SSE2 on every x86-64 processor, AVX2 where there is one, chosen
// at run time) compute what blend.h computes for one pixel, byte for byte.
#pragma once

#include <cstdint>

#include "core/color.h"

namespace kestrine::raster {

// For i < count: src[i], scaled by mask[i] / 255 when a mask is given, source-over dst[i]. A
// source pixel of alpha 0 leaves its destination as it is.
void blend_row(uint32_t* dst, const uint32_t* src, const uint8_t* mask, int count);

// The same with each source pixel's alpha taken as the coverage of `tint`, which is what it
// paints, and its colour bytes unread.
void blend_tinted_row(uint32_t* dst, const uint32_t* src, const uint8_t* mask, int count,
                      const core::Color& tint);

}  // namespace kestrine::raster
