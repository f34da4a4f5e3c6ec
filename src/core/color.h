#pragma once

#include <cstdint>

namespace kestrine::core {

// Straight (not premultiplied) RGBA; a = 255 is opaque.
struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 255;

  bool operator==(const Color&) const = default;
};

}  // namespace kestrine::core
