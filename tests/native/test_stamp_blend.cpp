// The vector blends of the marker stamper against blend.h's one-pixel arithmetic, on random
// rows of every length up to 40 (every split between the AVX2, SSE2 and scalar parts), with and
// without a mask and a tint, including sources of alpha 0 with colour bytes left in them. The
// destinations are premultiplied pixels, as every target is. Run by tests/test_native.py; exits
// non-zero when any pixel differs.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "render_raster/blend.h"
#include "render_raster/stamp_blend.h"
#include "tests/native/check.h"

using namespace kestrine;
using namespace kestrine::raster;

namespace {

// blend.h's arithmetic, one pixel at a time, as the stamper applied it before it had vectors.
uint32_t reference(uint32_t dst, uint32_t src, uint32_t m, const core::Color* tint) {
  const uint32_t coverage = src >> 24;
  if (coverage == 0 || m == 0) return dst;
  if (tint != nullptr) {
    src = tinted(coverage, *tint);
    if (src == 0) return dst;
  }
  if ((src >> 24) == 255 && m == 255) return src;
  if (m < 255) src = scaled(src, m);
  return over(src, dst);
}

// A premultiplied pixel, biased towards the alphas 0 and 255 that tiles are mostly made of; with
// `stray`, now and then a pixel of alpha 0 whose colour bytes are not 0.
uint32_t random_pixel(std::mt19937& rng, bool stray) {
  const uint32_t pick = rng() % 8;
  const uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : rng() % 256;
  if (stray && a == 0 && rng() % 4 == 0) return rng() & 0x00FFFFFFu;
  uint32_t word = a << 24;
  for (int shift : {16, 8, 0}) word |= (a == 0 ? 0 : rng() % (a + 1)) << shift;
  return word;
}

}  // namespace

int main() {
  std::mt19937 rng(12345);
  int differences = 0;
  int rows = 0;
  for (int round = 0; round < 2000; ++round) {
    const int count = round % 41;
    std::vector<uint32_t> src(count), dst(count), expected(count);
    std::vector<uint8_t> mask(count);
    // Every other round the source comes in blocks of four, each wholly transparent, wholly
    // opaque or mixed, as a tile's rows do: the shortcuts of whole vector steps.
    const bool blocks = round % 2 == 1;
    uint32_t block_kind = 0;
    for (int i = 0; i < count; ++i) {
      if (i % 4 == 0) block_kind = rng() % 3;
      src[i] = random_pixel(rng, true);
      if (blocks && block_kind == 0) src[i] = 0;
      if (blocks && block_kind == 1) src[i] |= 0xFF000000u;
      dst[i] = random_pixel(rng, false);
      const uint32_t pick = rng() % 4;
      mask[i] = static_cast<uint8_t>(pick == 0 ? 0 : pick == 1 ? 255 : rng() % 256);
    }
    const core::Color tint{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                           static_cast<uint8_t>(rng()),
                           static_cast<uint8_t>(round % 3 == 0 ? 255 : rng() % 256)};
    for (const bool masked : {false, true}) {
      for (const bool tinted_row : {false, true}) {
        std::vector<uint32_t> out = dst;
        const uint8_t* m = masked ? mask.data() : nullptr;
        blend_rect({out.data(), 0, src.data(), 0, m, 0, count, 1}, tinted_row ? &tint : nullptr);
        for (int i = 0; i < count; ++i) {
          const uint32_t want =
              reference(dst[i], src[i], masked ? mask[i] : 255u, tinted_row ? &tint : nullptr);
          if (out[i] != want && ++differences <= 10) {
            expect(false, "pixel " + std::to_string(i) + " of a row of " + std::to_string(count),
                   std::to_string(out[i]), std::to_string(want));
          }
        }
        ++rows;
      }
    }
  }
  expect(differences == 0, std::to_string(rows) + " random rows blended as one pixel at a time",
         std::to_string(differences) + " pixels differ");
  return checks_result();
}
