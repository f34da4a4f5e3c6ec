// Value-to-colour mapping through a norm and a 256-entry RGBA lookup table.
//
// Heatmaps and per-value colour lists must agree colour for colour, so both go through this one
// type. The index rule is deliberately done in 32-bit floats (t is narrowed, multiplied by 255 in
// single precision and rounded half away from zero): that is the rule every output of the system
// shares, and doing it in doubles would move some values to the neighbouring entry.
#pragma once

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
  // the entry the value needs.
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
uint32_t lut_index(double t);

}  // namespace kestrine::core
