// Value-to-colour mapping through a norm and a 256-entry RGBA lookup table.
//
// Heatmaps and per-value colour lists must agree colour for colour, so both go through this one
// type. The index rule is deliberately done in 32-bit floats (t is narrowed, multiplied by 255 in
// single precision and rounded half away from zero): that is the rule every output of the system
// shares, and doing it in doubles would move some values to the neighbouring entry.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/color.h"
#include "core/scale.h"
#include "util/large_buffer.h"

namespace kestrine::core {

class ColorMapper {
 public:
  // `lut` is normally 1024 bytes (256 entries of r, g, b, a, straight alpha); `norm` is a scale
  // name as ScaleFn::parse reads it.
  ColorMapper(std::shared_ptr<const std::vector<uint8_t>> lut, std::string_view norm,
              double vmin, double vmax);

  // The colours of `count` values in[0], in[step], in[2 * step], ... as RGBA bytes in `rgba`
  // (when given), (0, 0, 0, 0) for a value that the norm sends to a non-finite position (NaN,
  // infinities, values outside the norm's domain). With `positions`, each value's position t in
  // [0, 1] along the norm goes there too: NaN for a value without a colour, and 0 when the
  // bounds themselves are NaN, which is where such a value's colour comes from. The colour is
  // then always the table's entry lut_index(t) of the position, or none for NaN. Throws Panic
  // when the table is too short for an entry a value needs, with or without `rgba`.
  void map_span(const double* in, ptrdiff_t step, size_t count, uint8_t* rgba,
                float* positions) const;

  // Every value's colour in one parallel pass, in input order, into `out` (as many colours as
  // values), which the workers write (and fault in) themselves.
  void map_all(std::span<const double> values, Color* out) const;

  const std::shared_ptr<const std::vector<uint8_t>>& lut() const { return lut_; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> lut_;
  // The lut's whole 4-byte entries, decoded once (at most 256: no index goes beyond 255).
  std::vector<Color> entries_;
  ScaleFn norm_;
  double lo_;
  double span_;
};

// The lookup-table entry for a position t (the 32-bit rule above); NaN and negatives give 0.
inline uint32_t lut_index(double t) {
  // A lookup table has 256 entries; the last index is 255.
  constexpr float kLastIndex = 255.0f;
  float scaled = static_cast<float>(t) * kLastIndex;
  // Written so that NaN fails the comparison and lands on 0.
  if (!(scaled > 0)) return 0;
  if (scaled >= kLastIndex) return static_cast<uint32_t>(kLastIndex);
  // Half away from zero without a libm call or a data-dependent branch in the hot loop: below
  // 255 both the integer part and the fraction left after removing it are exact in a float.
  auto whole = static_cast<uint32_t>(scaled);
  return whole + static_cast<uint32_t>(scaled - static_cast<float>(whole) >= 0.5f);
}

}  // namespace kestrine::core
