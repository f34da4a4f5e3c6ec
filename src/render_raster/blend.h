// Integer arithmetic on premultiplied 32-bit ARGB pixels (the rasterizer's native-endian layout), for
// the painters that write pixels themselves: marker stamps, glyph fills and images.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/color.h"

namespace kestrine::raster {

inline uint32_t channel(uint32_t word, int shift) { return (word >> shift) & 255u; }

// v / 255 rounded, for v up to 255 * 255.
inline uint32_t div255(uint32_t v) { return (v + 127) / 255; }

// The premultiplied pixel of colour `c` at coverage `coverage`; 0 when that rounds to nothing.
inline uint32_t tinted(uint32_t coverage, const core::Color& c) {
  const uint32_t k = coverage * c.a;
  if (k < 128) return 0;
  const uint32_t a = div255(k);
  return a << 24 | div255(a * c.r) << 16 | div255(a * c.g) << 8 | div255(a * c.b);
}

// Every channel of a premultiplied pixel scaled by coverage m / 255.
inline uint32_t scaled(uint32_t word, uint32_t m) {
  uint32_t out = 0;
  for (int shift : {24, 16, 8, 0}) out |= div255(m * channel(word, shift)) << shift;
  return out;
}

// Premultiplied source-over.
inline uint32_t over(uint32_t src, uint32_t dst) {
  const uint32_t inv = 255 - (src >> 24);
  const uint32_t out_a = std::min(255u, (src >> 24) + div255(channel(dst, 24) * inv));
  uint32_t out = out_a << 24;
  for (int shift : {16, 8, 0}) {
    out |= std::min(out_a, channel(src, shift) + div255(channel(dst, shift) * inv)) << shift;
  }
  return out;
}

}  // namespace kestrine::raster
