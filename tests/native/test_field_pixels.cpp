// The four-at-a-time colouring of resampled field samples against field_pixel's one-sample
// arithmetic, on random rows of every length up to 40 (every split between the vector steps and
// the scalar tail), in both pixel forms, through tables with varied alpha. The samples include
// the edges of each step: no, negative, NaN, infinite and partial coverage, coverage a little
// over 1, means outside [0, 1] or NaN, and means on the rounding edges between two entries. Run
// by tests/test_native.py; exits non-zero when any pixel differs.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/field_pixels.h"
#include "tests/native/check.h"

using namespace kestrine;
using namespace kestrine::core;

namespace {

float random_coverage(std::mt19937& rng) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  switch (rng() % 10) {
    case 0: return 0.0f;
    case 1: return -unit(rng);
    case 2: return kNan;
    case 3: return kInf;
    case 4: return 1.0f + unit(rng) * 1e-6f;
    case 5: return unit(rng) * 1e-30f;
    case 6:
    case 7: return unit(rng);
    default: return 1.0f;
  }
}

float random_mean(std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  switch (rng() % 8) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return -unit(rng) * 3.0f;
    case 2: return 1.0f + unit(rng) * 3.0f;
    case 3: {
      // On a rounding edge: t * 255 lands on k + 0.5, or one float either side of it.
      const float edge = (static_cast<float>(rng() % 255) + 0.5f) / 255.0f;
      const int step = static_cast<int>(rng() % 3) - 1;
      return step == 0 ? edge : std::nextafter(edge, step > 0 ? 2.0f : -1.0f);
    }
    default: return unit(rng);
  }
}

}  // namespace

int main() {
  std::mt19937 rng(2026);
  std::vector<uint8_t> lut(1024);
  int differences = 0;
  int rows = 0;
  for (int round = 0; round < 4000; ++round) {
    for (uint8_t& b : lut) b = static_cast<uint8_t>(rng());
    // Opaque tables (the common colormaps) every other round.
    if (round % 2 == 0) {
      for (size_t i = 3; i < lut.size(); i += 4) lut[i] = 255;
    }
    const size_t count = static_cast<size_t>(round % 41);
    std::vector<FieldSample> sums(count);
    for (FieldSample& sum : sums) {
      const float coverage = random_coverage(rng);
      sum = {random_mean(rng) * coverage, coverage};
    }
    for (const PixelForm form : {PixelForm::Straight, PixelForm::Premultiplied}) {
      std::vector<uint8_t> row(count * 4, 0xAB), expected(count * 4, 0xCD);
      field_row(sums.data(), count, lut.data(), form, row.data());
      for (size_t i = 0; i < count; ++i) field_pixel(sums[i], lut.data(), form, &expected[i * 4]);
      for (size_t i = 0; i < count; ++i) {
        if (std::memcmp(&row[i * 4], &expected[i * 4], 4) != 0 && ++differences <= 10) {
          expect(false,
                 "sample (" + std::to_string(sums[i][0]) + ", " + std::to_string(sums[i][1]) +
                     ") at " + std::to_string(i) + " of " + std::to_string(count),
                 std::to_string(row[i * 4]) + "," + std::to_string(row[i * 4 + 3]),
                 std::to_string(expected[i * 4]) + "," + std::to_string(expected[i * 4 + 3]));
        }
      }
      ++rows;
    }
  }
  expect(differences == 0, std::to_string(rows) + " random rows coloured as one sample at a time",
         std::to_string(differences) + " pixels differ");
  return checks_result();
}
