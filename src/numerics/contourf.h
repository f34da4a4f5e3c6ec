// Filled contours as an RGBA image instead of polygons.
//
// The field is upsampled bilinearly and every output pixel is classified into the band between
// two consecutive edges, whose colour it takes. No polygon is ever built, so the cost is one
// interpolation and a short band scan per pixel, independent of how tangled the contours are.
// Rows are independent and are painted on the worker pool into one preallocated buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrine::numerics {

// One byte per channel of an RGBA pixel.
inline constexpr size_t kRgbaPixelBytes = 4;

struct RgbaImage {
  std::vector<uint8_t> rgba;  // width x height x 4 bytes, row 0 at the top
  uint64_t width;
  uint64_t height;
};

// Row 0 of the image shows the field's last row. Pixels with a non-finite sample among their
// four neighbours, or outside the outer edges by more than a tolerance, stay transparent.
// Throws ValueError for a bad grid; MemoryLimit for an image over the byte limit of the
// allocation guard or one that does not fit in the memory available together with the
// `caller_bytes_per_pixel` the caller will spend on each pixel of the result; and Panic when
// `band_lut` lacks the colour of a band a pixel needs.
RgbaImage contourf_image(std::span<const double> values, uint64_t w, uint64_t h,
                         std::span<const double> edges, std::span<const uint8_t> band_lut,
                         uint32_t upsample, double caller_bytes_per_pixel);

}  // namespace kestrine::numerics
