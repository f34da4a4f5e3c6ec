// Pixel buffers of the raster renderer: premultiplied RGBA8, rows top to bottom.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrine::raster {

struct Pixmap {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> data;  // width * height * 4 bytes
};

}  // namespace kestrine::raster
