// The PNG writer.
//
// Sliced deflate. Rows are filtered in parallel, then the filtered image is cut into
// kSliceBytes slices that are raw-deflated in parallel, each with a fresh compressor, and joined
// into one zlib stream (see codec/deflate.h). The cost is a little compression (no
// back-references across slices); the gain is a deflate step that scales with the workers, and
// output that is the same at every worker count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "util/limits.h"

namespace kestrine::codec {

// The eight bytes every PNG file starts with.
inline constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Bytes of filtered image per independently compressed slice.
inline constexpr size_t kSliceBytes = 262144;
// Compression level of every slice: a fixed middle setting.
inline constexpr int kDeflateLevel = 6;

// Throws ValueError unless `length` == stride * height. `animation_frame` picks the label
// ("frame <index>" instead of "pixel buffer").
void check_frame_len(size_t length, size_t stride, uint32_t width, uint32_t height,
                     bool animation_frame, uint32_t frame_index);

// The complete zlib stream (header, sliced deflate data, Adler-32) of the filtered image of
// `height` rows of `stride` bytes of RGBA pixels.
std::vector<uint8_t> frame_zlib(const uint8_t* pixels, size_t stride, uint32_t height);

// Appends one chunk: length, type, data, CRC-32 of type and data.
void write_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data,
                 size_t length);
void write_ihdr(std::vector<uint8_t>& out, uint32_t width, uint32_t height);
void write_phys(std::vector<uint8_t>& out, uint32_t pixels_per_metre);
// Appends a zlib stream as one IDAT chunk; a stream too long for one chunk's length field
// continues in further IDATs.
void write_idat(std::vector<uint8_t>& out, const std::vector<uint8_t>& stream);

// A whole PNG file of width x height straight-alpha RGBA pixels from their zlib stream
// (frame_zlib): signature, IHDR, pHYs when `pixels_per_metre` is given, IDAT, IEND.
std::vector<uint8_t> png_file(uint32_t width, uint32_t height,
                              std::optional<uint32_t> pixels_per_metre,
                              const std::vector<uint8_t>& zlib);

// The pHYs value of a resolution: dots per inch to pixels per metre, rounded and clamped.
uint32_t pixels_per_metre(double dpi);

}  // namespace kestrine::codec
