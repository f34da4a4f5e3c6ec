#include "numerics/point_cells.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "util/cpu.h"

namespace kestrine::numerics {
namespace {

// The position of a value inside the axis, before it is limited to `last`. An infinite limit
// makes it NaN (infinity over infinity), which counts as 0, as a negative position would.
double position_of(double v, const AxisPlacement& axis) {
  const double position =
      axis.divide ? (v - axis.lo) / axis.span * axis.bins : (v - axis.lo) * axis.per_unit;
  return position > 0 ? position : 0.0;
}

// One point, as the vector loops place four or two at a time.
uint32_t cell_of(double x, double y, const CellPlacement& placement) {
  const AxisPlacement& ax = placement.x;
  const AxisPlacement& ay = placement.y;
  if (!(x >= ax.lo && x <= ax.hi && y >= ay.lo && y <= ay.hi)) return placement.sink;
  const double column = std::trunc(std::min(position_of(x, ax), ax.last));
  const double row = std::trunc(std::min(position_of(y, ay), ay.last));
  return static_cast<uint32_t>(column + row * placement.width);
}

// The vector loops compute every lane's cell in doubles (exact: cells stay below 2^31) and then
// replace the cells of the points outside by the sink, so that only cell numbers reach the
// conversion. As in position_of, a NaN or negative position becomes 0 (the maximum takes its
// second operand when either is NaN).
struct AxisLanes4 {
  __m256d lo, hi, per_unit, span, bins, last, zero;
  bool divide;
};

__attribute__((target("avx2"))) AxisLanes4 lanes4(const AxisPlacement& axis) {
  return {_mm256_set1_pd(axis.lo),   _mm256_set1_pd(axis.hi),   _mm256_set1_pd(axis.per_unit),
          _mm256_set1_pd(axis.span), _mm256_set1_pd(axis.bins), _mm256_set1_pd(axis.last),
          _mm256_setzero_pd(),       axis.divide};
}

// The bin of four values, and in `inside` the lanes within the axis.
__attribute__((target("avx2"))) __m256d bins4(__m256d v, const AxisLanes4& axis,
                                              __m256d& inside) {
  const __m256d offset = _mm256_sub_pd(v, axis.lo);
  const __m256d position = axis.divide
                               ? _mm256_mul_pd(_mm256_div_pd(offset, axis.span), axis.bins)
                               : _mm256_mul_pd(offset, axis.per_unit);
  inside = _mm256_and_pd(_mm256_cmp_pd(v, axis.lo, _CMP_GE_OQ),
                         _mm256_cmp_pd(v, axis.hi, _CMP_LE_OQ));
  return _mm256_round_pd(_mm256_min_pd(_mm256_max_pd(position, axis.zero), axis.last),
                         _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

__attribute__((target("avx2"))) size_t cells_avx2(const double* xs, const double* ys,
                                                  size_t count, const CellPlacement& placement,
                                                  uint32_t* cells) {
  const AxisLanes4 x = lanes4(placement.x);
  const AxisLanes4 y = lanes4(placement.y);
  const __m256d width = _mm256_set1_pd(placement.width);
  const __m256d sink = _mm256_set1_pd(placement.sink);
  size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    __m256d inside_x;
    __m256d inside_y;
    const __m256d column = bins4(_mm256_loadu_pd(xs + k), x, inside_x);
    const __m256d row = bins4(_mm256_loadu_pd(ys + k), y, inside_y);
    const __m256d cell = _mm256_add_pd(column, _mm256_mul_pd(row, width));
    const __m256d placed = _mm256_blendv_pd(sink, cell, _mm256_and_pd(inside_x, inside_y));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + k), _mm256_cvttpd_epi32(placed));
  }
  return k;
}

struct AxisLanes2 {
  __m128d lo, hi, per_unit, span, bins, last, zero;
  bool divide;
};

AxisLanes2 lanes2(const AxisPlacement& axis) {
  return {_mm_set1_pd(axis.lo),   _mm_set1_pd(axis.hi),   _mm_set1_pd(axis.per_unit),
          _mm_set1_pd(axis.span), _mm_set1_pd(axis.bins), _mm_set1_pd(axis.last),
          _mm_setzero_pd(),       axis.divide};
}

// Without a rounding instruction, a bin is truncated through a conversion and back; a lane
// outside converts to the integer indefinite, which the mask discards.
__m128d bins2(__m128d v, const AxisLanes2& axis, __m128d& inside) {
  const __m128d offset = _mm_sub_pd(v, axis.lo);
  const __m128d position = axis.divide ? _mm_mul_pd(_mm_div_pd(offset, axis.span), axis.bins)
                                       : _mm_mul_pd(offset, axis.per_unit);
  inside = _mm_and_pd(_mm_cmpge_pd(v, axis.lo), _mm_cmple_pd(v, axis.hi));
  return _mm_cvtepi32_pd(
      _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(position, axis.zero), axis.last)));
}

size_t cells_sse2(const double* xs, const double* ys, size_t count,
                  const CellPlacement& placement, uint32_t* cells) {
  const AxisLanes2 x = lanes2(placement.x);
  const AxisLanes2 y = lanes2(placement.y);
  const __m128d width = _mm_set1_pd(placement.width);
  const __m128d sink = _mm_set1_pd(placement.sink);
  size_t k = 0;
  for (; k + 2 <= count; k += 2) {
    __m128d inside_x;
    __m128d inside_y;
    const __m128d column = bins2(_mm_loadu_pd(xs + k), x, inside_x);
    const __m128d row = bins2(_mm_loadu_pd(ys + k), y, inside_y);
    const __m128d cell = _mm_add_pd(column, _mm_mul_pd(row, width));
    const __m128d inside = _mm_and_pd(inside_x, inside_y);
    const __m128d placed = _mm_or_pd(_mm_and_pd(inside, cell), _mm_andnot_pd(inside, sink));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cells + k), _mm_cvttpd_epi32(placed));
  }
  return k;
}

}  // namespace

void point_cells(const double* xs, const double* ys, size_t count, const CellPlacement& placement,
                 uint32_t* cells) {
  size_t done = has_avx2() ? cells_avx2(xs, ys, count, placement, cells)
                           : cells_sse2(xs, ys, count, placement, cells);
  for (; done < count; ++done) cells[done] = cell_of(xs[done], ys[done], placement);
}

}  // namespace kestrine::numerics
