#include "core/color_mapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "util/errors.h"
#include "util/thread_pool.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrine::core {
namespace {

constexpr size_t kEntryBytes = 4;
static_assert(sizeof(Color) == kEntryBytes, "colours are copied as their four bytes");

constexpr Color kNoColor{0, 0, 0, 0};

// Lookup tables hold 256 entries; a longer buffer's extra bytes are never read.
constexpr size_t kMaxEntries = 256;

std::vector<Color> decode_entries(const std::vector<uint8_t>& lut) {
  std::vector<Color> entries(std::min(lut.size() / kEntryBytes, kMaxEntries));
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint8_t* bytes = lut.data() + i * kEntryBytes;
    entries[i] = Color{bytes[0], bytes[1], bytes[2], bytes[3]};
  }
  return entries;
}

[[noreturn]] void missing_entry(size_t count, uint32_t index) {
  throw ContractPanic("index out of range: the lookup table has " + std::to_string(count) +
              " entries but entry " + std::to_string(index) + " was needed");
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

// Values mapped per block on the linear route: two passes over a block that stays in cache.
constexpr size_t kLinearBlock = 512;

// The lookup index of each of `count` values under the linear norm (lo, span), as lut_index
// gives it for the clamped position, whether or not the value is finite; with `positions`, the
// clamped position too, as a float (0 where it is NaN). Where the processor has SSE2 (every
// x86-64), four values go through each step at once: the division is most of the work. Each
// value gets the index and position the one-value steps give it: the same IEEE operations in
// the same order, except that a NaN position lands on 0 through maxpd instead of a comparison.
void linear_indices(const double* in, size_t count, double lo, double span, uint32_t* out,
                    float* positions) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128d vlo = _mm_set1_pd(lo), vspan = _mm_set1_pd(span);
  const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
  const __m128 last = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  // maxpd gives its second operand when the first is NaN, so a NaN position lands on 0.
  auto position = [&](const double* v) {
    const __m128d t = _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(v), vlo), vspan);
    return _mm_cvtpd_ps(_mm_min_pd(_mm_max_pd(t, zero), one));
  };
  for (; i + 4 <= count; i += 4) {
    const __m128 clamped = _mm_movelh_ps(position(in + i), position(in + i + 2));
    if (positions) _mm_storeu_ps(positions + i, clamped);
    const __m128 scaled = _mm_mul_ps(clamped, last);
    const __m128i whole = _mm_cvttps_epi32(scaled);
    const __m128 fraction = _mm_sub_ps(scaled, _mm_cvtepi32_ps(whole));
    // All ones (-1) where the fraction rounds up.
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(fraction, half));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi32(whole, up));
  }
#endif
  // A value that is not finite has no colour, so its index and position are set again later.
  for (; i < count; ++i) {
    double t = 0;
    out[i] = clamped_position(in[i], lo, span, t) ? lut_index(t) : 0;
    if (positions) positions[i] = std::isnan(t) ? 0.0f : static_cast<float>(t);
  }
}

// The colours (with `rgba`) and the positions (with `positions`) of `count` values under the
// linear norm (lo, span) from a full table of entries, as map_span gives them.
void map_linear(const double* in, size_t count, double lo, double span, const Color* entries,
                uint8_t* rgba, float* positions) {
  uint32_t indices[kLinearBlock];
  for (size_t first = 0; first < count; first += kLinearBlock) {
    const size_t block = std::min(kLinearBlock, count - first);
    float* block_positions = positions ? positions + first : nullptr;
    linear_indices(in + first, block, lo, span, indices, block_positions);
    for (size_t k = 0; k < block; ++k) {
      const bool finite = std::isfinite(in[first + k]);
      if (rgba) {
        const Color color = finite ? entries[indices[k]] : kNoColor;
        std::memcpy(rgba + (first + k) * kEntryBytes, &color, kEntryBytes);
      }
      if (block_positions && !finite) block_positions[k] = NAN;
    }
  }
}

}  // namespace

ColorMapper::ColorMapper(std::shared_ptr<const std::vector<uint8_t>> lut, std::string_view norm,
                         double vmin, double vmax)
    : lut_(std::move(lut)), entries_(decode_entries(*lut_)), norm_(ScaleFn::parse(norm)) {
  lo_ = norm_.forward(vmin);
  double hi = norm_.forward(vmax);
  // Also covers vmin >= vmax and NaN bounds: the range is then taken as one unit wide.
  span_ = lo_ < hi ? hi - lo_ : 1.0;
}

// The hot loop of map_colors and of colormapped images. Everything it reads is copied into
// locals first: the output is written as bytes, which may alias anything, so members read through
// `this` would be reloaded for every value.
void ColorMapper::map_span(const double* in, ptrdiff_t step, size_t count, uint8_t* rgba,
                           float* positions) const {
  const ScaleFn norm = norm_;
  const double lo = lo_;
  const double span = span_;
  const Color* entries = entries_.data();
  const size_t entry_count = entries_.size();
  // A full table holds every index lut_index can give, so the common case needs no bounds check;
  // a linear norm (the common norm) needs no per-value dispatch.
  const bool full_table = entry_count == kMaxEntries;
  const bool linear = norm.kind == ScaleKind::Linear;
  if (linear && full_table && step == 1) {
    map_linear(in, count, lo, span, entries, rgba, positions);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const double v = in[static_cast<ptrdiff_t>(i) * step];
    double t;
    Color color = kNoColor;
    float position = NAN;
    if (clamped_position(linear ? v : norm.forward(v), lo, span, t)) {
      const uint32_t index = lut_index(t);
      if (!full_table && index >= entry_count) [[unlikely]] missing_entry(entry_count, index);
      color = entries[index];
      position = std::isnan(t) ? 0.0f : static_cast<float>(t);
    }
    if (rgba) std::memcpy(rgba + i * kEntryBytes, &color, kEntryBytes);
    if (positions) positions[i] = position;
  }
}

void ColorMapper::map_all(std::span<const double> values, Color* out) const {
  auto* rgba = reinterpret_cast<uint8_t*>(out);
  parallel_for_ranges(values.size(), kTaskItems, [&](size_t begin, size_t end) {
    map_span(values.data() + begin, 1, end - begin, rgba + begin * kEntryBytes, nullptr);
  });
}

}  // namespace kestrine::core
