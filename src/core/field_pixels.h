// The pixels of a resampled field: each target sample (the sum of value x coverage and the
// sum of coverage under it) takes the lookup-table colour of its mean value, with its coverage
// as a share of the colour's alpha. A reduced heatmap colours every one of its pixels so, which
// makes this the hot loop of its resampling; field_row does four samples a step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/image.h"

namespace kestrine::core {

// (value x coverage, coverage) summed under one target pixel.
using FieldSample = std::array<float, 2>;

// trunc(clamp(v, 0, 255)); NaN gives 0.
inline uint8_t to_byte(float v) {
  if (!(v > 0)) return 0;
  return v < 255.0f ? static_cast<uint8_t>(v) : 255;
}

// The pixel of `sum` coloured through `lut` (256 RGBA entries) and written in `form`: (0, 0, 0, 0)
// without coverage.
void field_pixel(const FieldSample& sum, const uint8_t* lut, PixelForm form, uint8_t* pixel);

// The pixels of `count` samples, each as field_pixel gives it, into `out`.
void field_row(const FieldSample* sums, size_t count, const uint8_t* lut, PixelForm form,
               uint8_t* out);

}  // namespace kestrine::core
