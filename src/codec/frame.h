// The image an encoder takes: width x height pixels of RGBA8, rows top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/large_buffer.h"

namespace kestrine::codec {

struct Frame {
  uint32_t width = 0;
  uint32_t height = 0;
  // width * height * 4 bytes; written in full before anyone reads them.
  LargeArray<uint8_t> pixels;

  size_t byte_size() const { return static_cast<size_t>(width) * height * 4; }
  uint8_t* data() { return pixels.get(); }
  const uint8_t* data() const { return pixels.get(); }
};

}  // namespace kestrine::codec
