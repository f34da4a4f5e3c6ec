// Size arithmetic that cannot wrap. Every count or byte size that follows from caller values
// goes through these before anything is allocated; estimates, which are only compared, saturate
// instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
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

// a + b, or the largest size_t when the sum does not fit.
inline size_t saturating_add(size_t a, size_t b) {
  size_t sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<size_t>::max() : sum;
}

// `value` truncated toward zero and limited to [0, the largest size_t]; NaN gives 0.
inline size_t saturating_size(double value) {
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(kMax)) return kMax;
  return static_cast<size_t>(value);
}

}  // namespace kestrine
