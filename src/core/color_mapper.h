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
#include <optional>
#include <string_view>
#include <vector>

#include "core/color.h"
#include "core/scale.h"
#include "util/large_buffer.h"

namespace kestrine::core {

class ColorMapper {
 public:
  // A value that has a colour: the lookup-table entry and its position t in [0, 1] along the
  // norm (NaN only when the bounds themselves are NaN).
  struct Mapped {
    Color color{};
    float t = 0;
  };

  // `lut` is normally 1024 bytes (256 entries of r, g, b, a, straight alpha); `norm` is a scale
  // name as ScaleFn::parse reads it.
  ColorMapper(std::shared_ptr<const std::vector<uint8_t>> lut, std::string_view norm,
              double vmin, double vmax);

  // The colour of one value, or nothing when the norm sends it to a non-finite position (NaN,
  // infinities, values outside the norm's domain). Throws Panic when the table is too short for
  // the entry the value needs. Inline: image colouring calls it once per pixel.
  std::optional<Mapped> map(double v) const;

  // Every value's colour in one parallel pass, in input order; values without a colour become
  // (0, 0, 0, 0). The result is fresh, unfilled memory that the workers write (and fault in)
  // themselves.
  LargeArray<Color> map_all(const std::vector<double>& values) const;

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

namespace detail {

[[noreturn]] void missing_entry(size_t count, uint32_t index);

// entries[index], or Panic when a short table lacks it (a broken caller invariant).
inline Color entry_at(const Color* entries, size_t count, uint32_t index) {
  if (index >= count) [[unlikely]] missing_entry(count, index);
  return entries[index];
}

// The clamped position t of the norm's value p between lo and lo + span, or false when p is not
// finite (the value has no colour).
inline bool clamped_position(double p, double lo, double span, double& t) {
  if (!std::isfinite(p)) return false;
  // Written out rather than std::clamp: a NaN t (NaN bounds) must stay NaN.
  t = (p - lo) / span;
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  return true;
}

}  // namespace detail

inline std::optional<ColorMapper::Mapped> ColorMapper::map(double v) const {
  double t;
  if (!detail::clamped_position(norm_.forward(v), lo_, span_, t)) return std::nullopt;
  return Mapped{detail::entry_at(entries_.data(), entries_.size(), lut_index(t)),
                static_cast<float>(t)};
}

}  // namespace kestrine::core
