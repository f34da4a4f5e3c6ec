#include "core/field_pixels.h"

#include <cstring>

#include "core/color_mapper.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrine::core {
namespace {

constexpr size_t kPixelBytes = 4;

// clamp(t, 0, 1); NaN gives 0.
float clamp_unit(float t) {
  if (!(t > 0)) return 0.0f;
  return t < 1.0f ? t : 1.0f;
}

}  // namespace

void field_pixel(const FieldSample& sum, const uint8_t* lut, PixelForm form, uint8_t* pixel) {
  const float coverage = sum[1];
  if (!(coverage > 0)) {
    put_pixel(pixel, {0, 0, 0, 0}, form);
    return;
  }
  const float t = clamp_unit(sum[0] / coverage);
  const uint8_t* entry = lut + lut_index(t) * kPixelBytes;
  // A pixel only partly covered by values with a colour is as transparent as the rest.
  put_pixel(pixel, {entry[0], entry[1], entry[2], to_byte(coverage * entry[3] + 0.5f)}, form);
}

// Where the processor has SSE2 (every x86-64), four samples go through each step at once, by
// the same IEEE operations as field_pixel's: one at a time, colouring was half of a reduced
// heatmap's resampling.
void field_row(const FieldSample* sums, size_t count, const uint8_t* lut, PixelForm form,
               uint8_t* out) {
  size_t x = 0;
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
  const __m128 last = _mm_set1_ps(255.0f);
  const __m128i byte = _mm_set1_epi32(0xFF), rounding = _mm_set1_epi32(127);
  const __m128i reciprocal = _mm_set1_epi32(0x8081);
  const bool premultiplied = form == PixelForm::Premultiplied;
  for (; x + 4 <= count; x += 4) {
    const __m128 low = _mm_loadu_ps(sums[x].data());
    const __m128 high = _mm_loadu_ps(sums[x + 2].data());
    const __m128 values = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 coverage = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128i covered = _mm_castps_si128(_mm_cmpgt_ps(coverage, zero));
    // clamp_unit: maxps gives its second operand, 0, for a NaN quotient.
    const __m128 t = _mm_min_ps(_mm_max_ps(_mm_div_ps(values, coverage), zero), one);
    // lut_index of t in [0, 1]: half away from zero.
    const __m128 scaled = _mm_mul_ps(t, last);
    const __m128i whole = _mm_cvttps_epi32(scaled);
    const __m128i up = _mm_castps_si128(
        _mm_cmpge_ps(_mm_sub_ps(scaled, _mm_cvtepi32_ps(whole)), half));
    alignas(16) uint32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_sub_epi32(whole, up));
    alignas(16) uint32_t entries[4];
    for (size_t k = 0; k < 4; ++k) std::memcpy(&entries[k], lut + index[k] * kPixelBytes, 4);
    const __m128i entry = _mm_load_si128(reinterpret_cast<const __m128i*>(entries));
    // to_byte(coverage * alpha + 0.5): maxps sends NaN and negatives to 0.
    const __m128 entry_alpha = _mm_cvtepi32_ps(_mm_srli_epi32(entry, 24));
    const __m128 shown = _mm_add_ps(_mm_mul_ps(coverage, entry_alpha), half);
    const __m128i alpha =
        _mm_and_si128(_mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(shown, zero), last)), covered);
    __m128i pixel = _mm_slli_epi32(alpha, 24);
    for (int shift = 0; shift < 24; shift += 8) {
      __m128i channel = _mm_and_si128(_mm_srli_epi32(entry, shift), byte);
      if (premultiplied) {
        // (c * a + 127) / 255 as (v * 0x8081) >> 23, exact for every 16-bit v.
        const __m128i v = _mm_add_epi32(_mm_mullo_epi16(channel, alpha), rounding);
        channel = _mm_srli_epi32(_mm_mulhi_epu16(v, reciprocal), 7);
      }
      pixel = _mm_or_si128(pixel, _mm_slli_epi32(_mm_and_si128(channel, covered), shift));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * kPixelBytes), pixel);
  }
#endif
  for (; x < count; ++x) field_pixel(sums[x], lut, form, out + x * kPixelBytes);
}

}  // namespace kestrine::core
