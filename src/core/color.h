#pragma once

#include <cstdint>

namespace kestrine::core {

// Straight (not premultiplied) RGBA; a = 255 is opaque. Trivial, so that large colour arrays
// can be allocated without being filled first.
struct Color {
  uint8_t r;
  uint8_t g;
  uint8_t b;
  uint8_t a;

  bool operator==(const Color&) const = default;
};

}  // namespace kestrine::core
