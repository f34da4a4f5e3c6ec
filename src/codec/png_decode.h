// The PNG reader for the images inside colour fonts (CBDT and sbix glyphs).
//
// Font files are untrusted, so the reader is strict and bounded: it takes a file only when every
// part of it is well formed, and it refuses before allocating when the image is larger than the
// caller allows. Everything the image needs is known from IHDR: the inflated size is computed
// from it and the zlib stream must fill exactly that, and a stream too short to expand that far
// (deflate expands at most 1032 times) is refused before its buffer exists, so a small file
// cannot make the reader allocate more than about a thousand times its own size. Gamma and
// colour-profile chunks are skipped: font images are sRGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrine::codec {

// Straight (not premultiplied) RGBA8, rows top to bottom: width * height * 4 bytes.
struct DecodedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// The pixels of a PNG file, or nothing when the bytes are not a PNG this decoder reads in full
// (bad signature, chunk or CRC, unknown critical chunk, chunks out of order, a damaged or short
// zlib stream, a bad filter byte, a palette index beyond the palette), or when
// width * height * 4 exceeds `max_bytes`. Every colour type and bit depth, tRNS and Adam7 are
// read; 16-bit samples keep their high byte, and lower depths of grey are scaled to 0..255.
// Bytes after IEND are ignored. Throws nothing but std::bad_alloc.
std::optional<DecodedImage> decode_png(std::span<const uint8_t> bytes, size_t max_bytes);

}  // namespace kestrine::codec
