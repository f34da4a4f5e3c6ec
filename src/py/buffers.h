// The buffer routes: how arrays that offer the buffer protocol are read, held in place or
// copied in one step, and refused with a message that says how to convert them when their
// layout does not fit. Objects without a buffer fall back to the item-by-item converters of
// args.h.
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/path.h"
#include "numerics/column.h"

namespace kestrine::py {

// Runs work() inside the object's critical section. The section is a C macro pair that
// unwinding must not skip, so an exception thrown by the work is carried out of the section
// and rethrown once the lock is released. With the GIL the section is empty and `object` unused.
template <class Work>
void with_object_locked([[maybe_unused]] PyObject* object, Work&& work) {
  std::exception_ptr failure;
  Py_BEGIN_CRITICAL_SECTION(object);
  try {
    work();
  } catch (...) {
    failure = std::current_exception();
  }
  Py_END_CRITICAL_SECTION();
  if (failure) std::rethrow_exception(failure);
}

struct BufferRelease {
  void operator()(Py_buffer* view) const;
};
// A caller's buffer, held until this is destroyed, so that its memory can neither move nor be
// freed meanwhile. The Py_buffer lives on the heap: exporters may point its shape into it.
using HeldBuffer = std::unique_ptr<Py_buffer, BufferRelease>;

// A buffer's shape as Python writes a tuple: "(3,)", "(600, 800)".
std::string shape_text(const Py_buffer& view);
// The item format code of a buffer in native byte order ('d', 'Q', ...), or nothing for another
// order or a compound format.
std::optional<char> native_item_code(const Py_buffer& view);
// The object's writable buffer with its shape, strides and format, held; null (with no error
// set) when it offers none.
HeldBuffer writable_buffer(PyObject* object);

std::vector<double> to_f64_data(PyObject* object);

// Float64 data read where it lies when it can be: a native-order, aligned, C-contiguous 1-D
// float64 buffer is held while this lives (its memory can then neither move nor be freed) and
// read in place; anything else is converted as to_f64_data converts it. For the calls that pass
// over millions of values once, where the copy would cost as much as the pass.
class F64Data {
 public:
  explicit F64Data(PyObject* object);
  std::span<const double> values() const;

 private:
  HeldBuffer view_;
  std::vector<double> copy_;
};
// Colours read where they lie when they can be: C-contiguous RGBA bytes (an (n, 4) uint8 array,
// or packed 1-D bytes) are held while this lives and read in place, as F64Data holds its buffer;
// anything else is converted (or refused) as to_colors does it. A bytearray is always copied,
// under its own lock (see read_buffer).
class ColorData {
 public:
  explicit ColorData(PyObject* object);
  std::span<const core::Color> colors() const;

 private:
  HeldBuffer view_;
  std::vector<core::Color> copy_;
};
// Unsigned integers by the two routes of numeric arrays: a native-order, contiguous 1-D buffer of
// 64-bit integers in one copy, anything else item by item.
std::vector<uint64_t> to_u64_data(PyObject* object);
// The array forms of the sequence kinds. An object that offers a buffer is read from it in one
// copy, and refused with a TypeError that says how to convert it when its layout does not fit;
// anything else is read item by item as a sequence of tuples.
// Points: float64 in native byte order, C-contiguous, shaped (n, 2).
std::vector<core::Point> to_points(PyObject* object);
// Colours: unsigned bytes, C-contiguous, shaped (n, 4) (RGBA) or (n, 3) (RGB, opaque), or
// one-dimensional packed RGBA.
std::vector<core::Color> to_colors(PyObject* object);
// A colormap table: unsigned bytes, C-contiguous, shaped (n, 3) or one-dimensional packed RGB.
std::vector<std::array<uint8_t, 3>> to_rgb_table(PyObject* object);
std::vector<uint8_t> to_byte_buffer(PyObject* object);
// A writable, C-contiguous buffer of unsigned bytes.
HeldBuffer to_writable_bytes(PyObject* object);

// Which arrays a column argument takes: coordinates and values are floats, categories integers.
enum class ColumnKind { floats, integers };

// An array read where it lies, for the aggregation kernels: a native-order buffer of float64 or
// float32 (ColumnKind::floats) or of integers of any width (ColumnKind::integers), one-dimensional
// with any stride or C-contiguous of any shape (read flat), is held while this lives; a sequence
// without a buffer is converted item by item. A buffer of another item type or layout is refused
// with a TypeError that says how to convert it.
class ColumnData {
 public:
  ColumnData(PyObject* object, ColumnKind kind);
  const numerics::Column& column() const { return column_; }
  size_t size() const { return column_.size; }

 private:
  HeldBuffer view_;
  std::vector<double> floats_;
  std::vector<int64_t> integers_;
  numerics::Column column_;
};

}  // namespace kestrine::py
