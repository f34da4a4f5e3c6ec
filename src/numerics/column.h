// A caller's array as the aggregation kernels read it: where its first element lies, how many
// bytes apart the elements are and their type, so that float32 data, a strided column of a
// table and integer category codes are all read where they lie, a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrine::numerics {

enum class ElementType { f64, f32, i8, i16, i32, i64, u8, u16, u32, u64 };

struct Column {
  const std::byte* data = nullptr;
  size_t size = 0;
  // Bytes from one element to the next; the element size for a packed array.
  ptrdiff_t stride = 0;
  ElementType type = ElementType::f64;

  // Packed, aligned float64, whose blocks the kernels can read without converting them.
  bool packed_f64() const {
    return type == ElementType::f64 && stride == static_cast<ptrdiff_t>(sizeof(double)) &&
           reinterpret_cast<uintptr_t>(data) % alignof(double) == 0;
  }
};

// A column over packed doubles.
inline Column packed_column(std::span<const double> values) {
  return {reinterpret_cast<const std::byte*>(values.data()), values.size(),
          static_cast<ptrdiff_t>(sizeof(double)), ElementType::f64};
}

// Elements [begin, begin + count) as doubles. Integer columns convert to the nearest double.
void read_doubles(const Column& column, size_t begin, size_t count, double* out);

// Elements [begin, begin + count) of an integer column as 64-bit integers; unsigned values
// beyond INT64_MAX become INT64_MAX, which no category range holds.
void read_integers(const Column& column, size_t begin, size_t count, int64_t* out);

}  // namespace kestrine::numerics
