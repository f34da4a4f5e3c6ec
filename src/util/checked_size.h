// Size arithmetic that cannot wrap. Every count or byte size that follows from caller values
// goes through these before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrine {

// a * b, or nothing when the product does not fit in size_t.
inline std::optional<size_t> checked_mul(size_t a, size_t b) {
  size_t product;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

// a * b * c, or nothing on overflow.
inline std::optional<size_t> checked_mul(size_t a, size_t b, size_t c) {
  auto ab = checked_mul(a, b);
  if (!ab) return std::nullopt;
  return checked_mul(*ab, c);
}

}  // namespace kestrine
