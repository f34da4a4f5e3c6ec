// Conversions of caller-supplied doubles to narrower types. C++ leaves a conversion undefined
// when the value does not fit the target (1e300 to float, NaN or 1e20 to int), so every such
// value passes through one of these, which give the nearest representable answer instead.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrine {

// The float nearest `value` under round-to-nearest: beyond the largest float (plus half its
// last place) that is an infinity of the same sign; NaN stays NaN.
inline float to_float(double value) {
  constexpr double kOverflow = 0x1.ffffffp127;  // FLT_MAX + half an ulp rounds up to infinity
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  if (std::fabs(value) >= kOverflow) return std::signbit(value) ? -kInfinity : kInfinity;
  return static_cast<float>(value);
}

// `value` truncated toward zero and limited to [lo, hi]; NaN gives lo.
inline int to_int_clamped(double value, int lo, int hi) {
  if (!(value > lo)) return lo;
  if (!(value < hi)) return hi;
  return static_cast<int>(value);
}

// `value` truncated toward zero and limited to [0, 4294967295]; NaN gives 0.
inline uint32_t to_u32_clamped(double value) {
  constexpr double kMax = 4294967295.0;
  if (!(value > 0)) return 0;
  if (!(value < kMax)) return static_cast<uint32_t>(kMax);
  return static_cast<uint32_t>(value);
}

}  // namespace kestrine
