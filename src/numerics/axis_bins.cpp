/*
 * Places each value of a block into its bin along one axis. axis_bins runs the widest vector loop
 * the processor supports over whole groups of four (AVX2) or two (SSE2) values, then bin_of
 * finishes the leftover tail one value at a time. Every path writes -1 for a value outside [lo,
 * hi] or NaN, and otherwise the position capped at last and truncated to an integer. Whether AVX2
 * is present is asked once and cached.
 */
#include "numerics/axis_bins.h"

#include <immintrin.h>

#include <algorithm>

namespace kestrine::numerics {
namespace {

// One value, as the vector loops place four or two at a time.
int32_t bin_of(double v, const AxisPlacement& axis) {
  // The negated test also sends NaN to -1, because every comparison with NaN is false.
  if (!(v >= axis.lo && v <= axis.hi)) return -1;
  const double position =
      axis.divide ? (v - axis.lo) / axis.span * axis.bins : (v - axis.lo) * axis.per_unit;
  // For a non-negative position the conversion's truncation is the floor, and the minimum keeps
  // the bin at or below last.
  return static_cast<int32_t>(std::min(position, axis.last));
}

// The position is computed for every lane and then replaced by -1 outside the axis, so that
// only numbers in [-1, last] reach the conversion (the minimum takes `last` for a NaN position,
// which the mask then discards).
__attribute__((target("avx2"))) size_t bins_avx2(const double* values, size_t count,
                                                 const AxisPlacement& axis, int32_t* bins) {
  const __m256d lo = _mm256_set1_pd(axis.lo);
  const __m256d hi = _mm256_set1_pd(axis.hi);
  const __m256d per_unit = _mm256_set1_pd(axis.per_unit);
  const __m256d span = _mm256_set1_pd(axis.span);
  const __m256d scale = _mm256_set1_pd(axis.bins);
  const __m256d last = _mm256_set1_pd(axis.last);
  const __m256d outside = _mm256_set1_pd(-1.0);
  size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m256d v = _mm256_loadu_pd(values + k);
    const __m256d offset = _mm256_sub_pd(v, lo);
    const __m256d position = axis.divide ? _mm256_mul_pd(_mm256_div_pd(offset, span), scale)
                                         : _mm256_mul_pd(offset, per_unit);
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(v, lo, _CMP_GE_OQ),
                                         _mm256_cmp_pd(v, hi, _CMP_LE_OQ));
    // blendv takes the capped position in lanes whose inside mask is set and -1.0 in the others.
    const __m256d bin = _mm256_blendv_pd(outside, _mm256_min_pd(position, last), inside);
    // The four doubles become four int32 by truncation, filling exactly the 16 bytes of bins[k] to
    // bins[k + 3].
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bins + k), _mm256_cvttpd_epi32(bin));
  }
  return k;
}

size_t bins_sse2(const double* values, size_t count, const AxisPlacement& axis, int32_t* bins) {
  const __m128d lo = _mm_set1_pd(axis.lo);
  const __m128d hi = _mm_set1_pd(axis.hi);
  const __m128d per_unit = _mm_set1_pd(axis.per_unit);
  const __m128d span = _mm_set1_pd(axis.span);
  const __m128d scale = _mm_set1_pd(axis.bins);
  const __m128d last = _mm_set1_pd(axis.last);
  const __m128d outside = _mm_set1_pd(-1.0);
  size_t k = 0;
  for (; k + 2 <= count; k += 2) {
    const __m128d v = _mm_loadu_pd(values + k);
    const __m128d offset = _mm_sub_pd(v, lo);
    const __m128d position = axis.divide ? _mm_mul_pd(_mm_div_pd(offset, span), scale)
                                         : _mm_mul_pd(offset, per_unit);
    const __m128d inside = _mm_and_pd(_mm_cmpge_pd(v, lo), _mm_cmple_pd(v, hi));
    // SSE2 has no blend instruction, so and, andnot and or make the same per-lane choice between
    // the capped position and -1.0.
    const __m128d bin = _mm_or_pd(_mm_and_pd(inside, _mm_min_pd(position, last)),
                                  _mm_andnot_pd(inside, outside));
    // The conversion leaves the two bins in the low 64 bits, and only those 8 bytes are stored, so
    // bins[k + 2] is never written.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bins + k), _mm_cvttpd_epi32(bin));
  }
  return k;
}

bool has_avx2() {
  // A function-local static is initialised once, even with concurrent callers, so the processor is
  // queried only on the first call.
  static const bool found = __builtin_cpu_supports("avx2");
  return found;
}

}  // namespace

void axis_bins(const double* values, size_t count, const AxisPlacement& axis, int32_t* bins) {
  size_t done = has_avx2() ? bins_avx2(values, count, axis, bins)
                           : bins_sse2(values, count, axis, bins);
  // The vector loop returns the count rounded down to its lane width; with AVX2 and count 7 it
  // covers values 0 to 3 and this loop does 4 to 6.
  for (; done < count; ++done) bins[done] = bin_of(values[done], axis);
}

}  // namespace kestrine::numerics
