/*
 * Copies elements of a typed, strided caller column into a contiguous block of doubles or 64-bit
 * integers. read_column switches on the element type to the read_as instantiation for that type,
 * which walks the bytes one stride at a time and converts each element. read_integers takes the
 * same path except for u64, which it clamps so that large values do not wrap.
 */
#include "numerics/column.h"

#include <cstring>
#include <limits>

namespace kestrine::numerics {
namespace {

// The element at `at`, copied out as bytes: a strided or offset buffer need not be aligned.
template <class T>
T element(const std::byte* at) {
  T value;
  // Copying through memcpy avoids an unaligned or type-punned load from a strided or offset
  // buffer.
  std::memcpy(&value, at, sizeof(T));
  return value;
}

template <class T, class Out>
void read_as(const Column& column, size_t begin, size_t count, Out* out) {
  // begin is made signed so that it multiplies with the signed stride in signed arithmetic.
  const std::byte* at = column.data + static_cast<ptrdiff_t>(begin) * column.stride;
  for (size_t k = 0; k < count; ++k, at += column.stride) {
    out[k] = static_cast<Out>(element<T>(at));
  }
}

template <class Out>
void read_column(const Column& column, size_t begin, size_t count, Out* out) {
  switch (column.type) {
    case ElementType::f64: return read_as<double>(column, begin, count, out);
    case ElementType::f32: return read_as<float>(column, begin, count, out);
    case ElementType::i8: return read_as<int8_t>(column, begin, count, out);
    case ElementType::i16: return read_as<int16_t>(column, begin, count, out);
    case ElementType::i32: return read_as<int32_t>(column, begin, count, out);
    case ElementType::i64: return read_as<int64_t>(column, begin, count, out);
    case ElementType::u8: return read_as<uint8_t>(column, begin, count, out);
    case ElementType::u16: return read_as<uint16_t>(column, begin, count, out);
    case ElementType::u32: return read_as<uint32_t>(column, begin, count, out);
    case ElementType::u64: return read_as<uint64_t>(column, begin, count, out);
  }
}

}  // namespace

void read_doubles(const Column& column, size_t begin, size_t count, double* out) {
  read_column(column, begin, count, out);
}

void read_integers(const Column& column, size_t begin, size_t count, int64_t* out) {
  // Every type other than u64 fits in int64, so a plain conversion keeps its value.
  if (column.type != ElementType::u64) return read_column(column, begin, count, out);
  constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
  const std::byte* at = column.data + static_cast<ptrdiff_t>(begin) * column.stride;
  for (size_t k = 0; k < count; ++k, at += column.stride) {
    const uint64_t value = element<uint64_t>(at);
    // Clamping sends 2^63 to INT64_MAX, where a plain conversion would wrap it to a negative
    // number.
    out[k] = static_cast<int64_t>(value > kMax ? kMax : value);
  }
}

}  // namespace kestrine::numerics
