// Rectangles of premultiplied pixels composited source-over: the work of every marker stamp,
// one tile at a time. Vector loops (SSE2 on every x86-64 processor, AVX2 where there is one,
// chosen at run time) compute what blend.h computes for one pixel, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/color.h"

namespace kestrine::raster {

// `rows` rows of `width` pixels: source words, destination words and optional mask bytes, each
// with its own stride (in words, words and bytes).
struct PixelRect {
  uint32_t* dst;
  size_t dst_stride;
  const uint32_t* src;
  size_t src_stride;
  const uint8_t* mask;  // null: no mask
  size_t mask_stride;
  int width;
  int rows;
};

// Every source pixel, scaled by its mask byte / 255 when there is a mask, source-over its
// destination; with `tint`, the source pixel's alpha is the coverage of `tint`, which is what it
// paints, and its colour bytes are unread. A source pixel of alpha 0 leaves its destination as
// it is.
void blend_rect(const PixelRect& rect, const core::Color* tint);

}  // namespace kestrine::raster
