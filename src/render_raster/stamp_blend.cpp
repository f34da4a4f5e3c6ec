// The vector loops work on 16-bit lanes, four per pixel, two pixels to a 128-bit half. Every
// product of two bytes fits a lane, and (v + 127) / 255 is (v + 127) * 0x8081 >> 23 exactly for
// every 16-bit value, so the loops round as blend.h does. Where blend.h skips a pixel (no
// coverage, no mask, a source that rounds to nothing) the vector arithmetic gives a
// premultiplied destination back unchanged, except under a source of alpha 0 whose colour bytes
// are not 0, which is left out explicitly.
#include "render_raster/stamp_blend.h"

#include <immintrin.h>

#include "render_raster/blend.h"
#include "util/cpu.h"

namespace kestrine::raster {
namespace {

// One pixel, as the vector loops compute it: the tail of a row.
void blend_pixel(uint32_t& dst, uint32_t src, uint32_t m, const core::Color* tint) {
  const uint32_t coverage = src >> 24;
  if (coverage == 0 || m == 0) return;
  if (tint != nullptr) {
    src = tinted(coverage, *tint);
    if (src == 0) return;
  }
  // An opaque source over anything is the source itself.
  if ((src >> 24) == 255 && m == 255) {
    dst = src;
    return;
  }
  if (m < 255) src = scaled(src, m);
  dst = over(src, dst);
}

void blend_tail(uint32_t* dst, const uint32_t* src, const uint8_t* mask, int from, int count,
                const core::Color* tint) {
  for (int i = from; i < count; ++i) {
    blend_pixel(dst[i], src[i], mask != nullptr ? mask[i] : 255u, tint);
  }
}

// ---- SSE2: four pixels a step ----

struct Sse2 {
  __m128i zero = _mm_setzero_si128();
  __m128i c127 = _mm_set1_epi16(127);
  __m128i c255 = _mm_set1_epi16(255);
  __m128i magic = _mm_set1_epi16(static_cast<short>(0x8081));
  __m128i alpha_bits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  __m128i tint_alpha = zero;
  __m128i tint_channels = zero;  // blue, green, red, 255 per pixel

  explicit Sse2(const core::Color* tint) {
    if (tint != nullptr) {
      tint_alpha = _mm_set1_epi16(tint->a);
      tint_channels =
          _mm_setr_epi16(tint->b, tint->g, tint->r, 255, tint->b, tint->g, tint->r, 255);
    }
  }
  __m128i div255(__m128i v) const {
    return _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(v, c127), magic), 7);
  }
  static __m128i alpha_lanes(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
  }
  __m128i over(__m128i s, __m128i d) const {
    const __m128i inv = _mm_sub_epi16(c255, alpha_lanes(s));
    const __m128i r = _mm_add_epi16(s, div255(_mm_mullo_epi16(d, inv)));
    return _mm_min_epi16(r, _mm_min_epi16(alpha_lanes(r), c255));
  }
  __m128i tinted(__m128i coverage) const {
    const __m128i a = div255(_mm_mullo_epi16(alpha_lanes(coverage), tint_alpha));
    return div255(_mm_mullo_epi16(a, tint_channels));
  }
  // Four mask bytes as the lanes of pixels 0 and 1 (low) and 2 and 3 (high).
  void mask_lanes(const uint8_t* mask, __m128i& low, __m128i& high) const {
    int bytes;
    __builtin_memcpy(&bytes, mask, 4);
    __m128i m = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
    m = _mm_or_si128(m, _mm_slli_epi32(m, 16));
    low = _mm_unpacklo_epi32(m, m);
    high = _mm_unpackhi_epi32(m, m);
  }
  // Pixels i to i + 3 of a row.
  void blend4(uint32_t* dst, const uint32_t* src, const uint8_t* mask, bool tinting) const {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i alpha = _mm_and_si128(s, alpha_bits);
    const __m128i keep = _mm_cmpeq_epi32(alpha, zero);
    if (_mm_movemask_epi8(keep) == 0xFFFF) return;
    if (!tinting && mask == nullptr && _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alpha_bits)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), s);
      return;
    }
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    __m128i s_low = _mm_unpacklo_epi8(s, zero);
    __m128i s_high = _mm_unpackhi_epi8(s, zero);
    if (tinting) {
      s_low = tinted(s_low);
      s_high = tinted(s_high);
    }
    if (mask != nullptr) {
      __m128i m_low, m_high;
      mask_lanes(mask, m_low, m_high);
      s_low = div255(_mm_mullo_epi16(s_low, m_low));
      s_high = div255(_mm_mullo_epi16(s_high, m_high));
    }
    const __m128i out = _mm_packus_epi16(over(s_low, _mm_unpacklo_epi8(d, zero)),
                                         over(s_high, _mm_unpackhi_epi8(d, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, out)));
  }
};

// ---- AVX2: eight pixels a step, the same arithmetic in both 128-bit halves ----

struct Avx2 {
  __m256i zero, c127, c255, magic, alpha_bits, tint_alpha, tint_channels;

  __attribute__((target("avx2"))) explicit Avx2(const core::Color* tint) {
    zero = _mm256_setzero_si256();
    c127 = _mm256_set1_epi16(127);
    c255 = _mm256_set1_epi16(255);
    magic = _mm256_set1_epi16(static_cast<short>(0x8081));
    alpha_bits = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    tint_alpha = zero;
    tint_channels = zero;
    if (tint != nullptr) {
      tint_alpha = _mm256_set1_epi16(tint->a);
      tint_channels = _mm256_setr_epi16(tint->b, tint->g, tint->r, 255, tint->b, tint->g, tint->r,
                                        255, tint->b, tint->g, tint->r, 255, tint->b, tint->g,
                                        tint->r, 255);
    }
  }
  __attribute__((target("avx2"))) __m256i div255(__m256i v) const {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(v, c127), magic), 7);
  }
  __attribute__((target("avx2"))) static __m256i alpha_lanes(__m256i v) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF);
  }
  __attribute__((target("avx2"))) __m256i over(__m256i s, __m256i d) const {
    const __m256i inv = _mm256_sub_epi16(c255, alpha_lanes(s));
    const __m256i r = _mm256_add_epi16(s, div255(_mm256_mullo_epi16(d, inv)));
    return _mm256_min_epi16(r, _mm256_min_epi16(alpha_lanes(r), c255));
  }
  __attribute__((target("avx2"))) __m256i tinted(__m256i coverage) const {
    const __m256i a = div255(_mm256_mullo_epi16(alpha_lanes(coverage), tint_alpha));
    return div255(_mm256_mullo_epi16(a, tint_channels));
  }
  // Eight mask bytes as the lanes the byte unpacks make: pixels 0, 1, 4, 5 (low) and 2, 3, 6, 7
  // (high).
  __attribute__((target("avx2"))) void mask_lanes(const uint8_t* mask, __m256i& low,
                                                  __m256i& high) const {
    __m256i m = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask)));
    m = _mm256_or_si256(m, _mm256_slli_epi32(m, 16));
    low = _mm256_unpacklo_epi32(m, m);
    high = _mm256_unpackhi_epi32(m, m);
  }
  // Pixels i to i + 7 of a row.
  __attribute__((target("avx2"))) void blend8(uint32_t* dst, const uint32_t* src,
                                              const uint8_t* mask, bool tinting) const {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i alpha = _mm256_and_si256(s, alpha_bits);
    const __m256i keep = _mm256_cmpeq_epi32(alpha, zero);
    // Most steps of a marker's tile are wholly outside its outline or, without a mask or tint,
    // wholly inside: nothing to do, or the source as it is.
    if (_mm256_movemask_epi8(keep) == -1) return;
    if (!tinting && mask == nullptr &&
        _mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, alpha_bits)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), s);
      return;
    }
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
    __m256i s_low = _mm256_unpacklo_epi8(s, zero);
    __m256i s_high = _mm256_unpackhi_epi8(s, zero);
    if (tinting) {
      s_low = tinted(s_low);
      s_high = tinted(s_high);
    }
    if (mask != nullptr) {
      __m256i m_low, m_high;
      mask_lanes(mask, m_low, m_high);
      s_low = div255(_mm256_mullo_epi16(s_low, m_low));
      s_high = div255(_mm256_mullo_epi16(s_high, m_high));
    }
    const __m256i out = _mm256_packus_epi16(over(s_low, _mm256_unpacklo_epi8(d, zero)),
                                            over(s_high, _mm256_unpackhi_epi8(d, zero)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_blendv_epi8(out, d, keep));
  }
};

// One row of a rectangle.
struct Row {
  uint32_t* dst;
  const uint32_t* src;
  const uint8_t* mask;

  Row(const PixelRect& r, int row)
      : dst(r.dst + row * r.dst_stride),
        src(r.src + row * r.src_stride),
        mask(r.mask != nullptr ? r.mask + row * r.mask_stride : nullptr) {}
  const uint8_t* mask_at(int i) const { return mask != nullptr ? mask + i : nullptr; }
};

void blend_rows_sse2(const PixelRect& r, const core::Color* tint) {
  const Sse2 narrow(tint);
  for (int row = 0; row < r.rows; ++row) {
    const Row at(r, row);
    int i = 0;
    for (; i + 4 <= r.width; i += 4) {
      narrow.blend4(at.dst + i, at.src + i, at.mask_at(i), tint != nullptr);
    }
    blend_tail(at.dst, at.src, at.mask, i, r.width, tint);
  }
}

// Eight pixels a step, then four, then one.
__attribute__((target("avx2"))) void blend_rows_avx2(const PixelRect& r,
                                                     const core::Color* tint) {
  const Avx2 wide(tint);
  const Sse2 narrow(tint);
  for (int row = 0; row < r.rows; ++row) {
    const Row at(r, row);
    int i = 0;
    for (; i + 8 <= r.width; i += 8) {
      wide.blend8(at.dst + i, at.src + i, at.mask_at(i), tint != nullptr);
    }
    if (i + 4 <= r.width) {
      narrow.blend4(at.dst + i, at.src + i, at.mask_at(i), tint != nullptr);
      i += 4;
    }
    blend_tail(at.dst, at.src, at.mask, i, r.width, tint);
  }
}

}  // namespace

// The rows are short (a marker's tile is a dozen pixels wide), so the choice of loop and its
// constants are made once per rectangle rather than once per row.
void blend_rect(const PixelRect& r, const core::Color* tint) {
  if (has_avx2()) {
    blend_rows_avx2(r, tint);
  } else {
    blend_rows_sse2(r, tint);
  }
}

}  // namespace kestrine::raster
