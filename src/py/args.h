// Argument matching and the argument kinds shared by every entry point.
//
// An entry point declares a Signature (callee name, parameter names, how many are required),
// builds an Arguments from its fastcall vector, which reports arity errors at once, and then
// converts each parameter in order with the kind's accessor. Accessors that take a fallback
// use it when the parameter was omitted. A TypeError raised while converting a parameter is
// re-raised as "argument '<name>': <message>" with the original as its cause; ValueError and
// OverflowError pass through unchanged. Every failure throws PythonErrorSet.
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/path.h"
#include "py/ref.h"
#include "util/float_cast.h"

namespace kestrine::py {

// The most parameters an entry point has (project3d).
inline constexpr size_t kMaxParameters = 16;

// Constant data: an entry point's signature is built at compile time, so declaring one can
// neither allocate nor throw.
struct Signature {
  // "nice_ticks" for a function, "Scene.add_path" for a method.
  const char* callee;
  // The parameter names in order; the unused places stay null.
  std::array<const char*, kMaxParameters> names;
  // The first `required` parameters have no default.
  size_t required;

  constexpr size_t parameter_count() const {
    size_t count = 0;
    while (count < names.size() && names[count] != nullptr) ++count;
    return count;
  }
};

struct BufferRelease {
  void operator()(Py_buffer* view) const;
};
// A caller's buffer, held until this is destroyed, so that its memory can neither move nor be
// freed meanwhile. The Py_buffer lives on the heap: exporters may point its shape into it.
using HeldBuffer = std::unique_ptr<Py_buffer, BufferRelease>;

// Converters of single values, usable for items inside containers too. They throw
// PythonErrorSet with the unprefixed error set.
double to_f64(PyObject* object);
uint8_t to_u8(PyObject* object);
uint16_t to_u16(PyObject* object);
uint32_t to_u32(PyObject* object);
uint64_t to_u64(PyObject* object);
bool to_bool(PyObject* object);
std::string to_string(PyObject* object);
core::Color to_color(PyObject* object);
// A tuple of exactly three integers 0 to 255 (r, g, b).
std::array<uint8_t, 3> to_rgb(PyObject* object);
std::vector<double> to_f64_tuple(PyObject* object, size_t length);
// An (x, y) tuple of two floats.
core::Point to_point(PyObject* object);
// A tuple of exactly `length` unsigned 64-bit integers.
std::vector<uint64_t> to_u64_tuple(PyObject* object, size_t length);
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
std::vector<double> to_f64_list(PyObject* object);
std::vector<uint8_t> to_byte_buffer(PyObject* object);
// A writable, C-contiguous buffer of unsigned bytes.
HeldBuffer to_writable_bytes(PyObject* object);
// A Scene instance, as a new reference (the item converter of the scene list kind).
Ref to_scene(PyObject* object);
// Checks that `object` is a tuple of exactly `length` items; returns it.
PyObject* require_tuple(PyObject* object, size_t length);
// Sets TypeError "'<type>' object is not an instance of '<expected>'" and throws.
[[noreturn]] void raise_not_instance(PyObject* object, const char* expected);
// Checks that `object` may be read as a sequence of items (not a str, and a sequence).
void require_sequence(PyObject* object);
// How many items of `item_bytes` each to reserve for a sequence, from its length hint: never
// more than a bounded amount, since the hint is only the sequence's word. Throws MemoryLimit
// when the hinted items alone could not fit in memory, before any is read.
size_t reserve_from_hint(PyObject* sequence, size_t item_bytes);

// The sequence kind: every item of a sequence (not a str) converted by convert_item, in order.
// The element converters below (to_f64, to_u8, to_rgb, to_point, ...) make it a float list,
// a byte list or a sequence of tuples.
template <class ConvertItem>
auto to_sequence(PyObject* sequence, ConvertItem&& convert_item) {
  using Item = decltype(convert_item(sequence));
  require_sequence(sequence);
  std::vector<Item> items;
  items.reserve(reserve_from_hint(sequence, sizeof(Item)));
  Ref iterator(PyObject_GetIter(sequence));
  while (PyObject* raw = PyIter_Next(iterator.get())) {
    Ref held(raw);
    items.push_back(convert_item(held.get()));
  }
  if (PyErr_Occurred()) throw PythonErrorSet{};
  return items;
}

class Arguments {
 public:
  Arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargsf,
            PyObject* kwnames);

  const Signature& signature() const { return signature_; }
  // The object passed for parameter i, or NULL when it was omitted.
  PyObject* object(size_t i) const { return slots_[i]; }
  // Passed and not None.
  bool present(size_t i) const { return slots_[i] != nullptr && slots_[i] != Py_None; }

  double f64(size_t i) const;
  double f64(size_t i, double fallback) const;
  float f32(size_t i) const { return to_float(f64(i)); }
  float f32(size_t i, float fallback) const;
  uint16_t u16(size_t i) const;
  uint32_t u32(size_t i) const;
  uint32_t u32(size_t i, uint32_t fallback) const;
  uint64_t u64(size_t i) const;
  uint64_t u64(size_t i, uint64_t fallback) const;
  bool boolean(size_t i) const;
  bool boolean(size_t i, bool fallback) const;
  std::string string(size_t i) const;
  std::string string(size_t i, const char* fallback) const;
  std::optional<std::string> optional_string(size_t i) const;
  core::Color color(size_t i) const;
  core::Color color(size_t i, core::Color fallback) const;
  std::optional<core::Color> optional_color(size_t i) const;
  std::array<uint8_t, 3> rgb(size_t i) const;
  // A tuple of exactly `length` floats.
  std::vector<double> f64_tuple(size_t i, size_t length) const;
  std::optional<std::vector<double>> optional_f64_tuple(size_t i, size_t length) const;
  std::vector<uint8_t> byte_buffer(size_t i) const;
  // A sequence of items, each read by convert_item (see to_sequence).
  template <class ConvertItem>
  auto sequence(size_t i, ConvertItem&& convert_item) const {
    return convert(i, [&](PyObject* o) { return to_sequence(o, convert_item); });
  }
  // A numeric array, by the one-copy buffer route when its layout allows.
  std::vector<double> f64_data(size_t i) const;
  // The same values, read in place when the layout allows (see F64Data).
  F64Data f64_view(size_t i) const;
  std::vector<uint64_t> u64_data(size_t i) const;
  // The array forms of the sequence kinds, or their sequences of tuples (see to_points).
  std::vector<core::Point> points(size_t i) const;
  std::vector<core::Color> colors(size_t i) const;
  // The same colours, read in place when the layout allows (see ColorData).
  ColorData color_view(size_t i) const;
  std::optional<std::vector<core::Color>> optional_colors(size_t i) const;
  std::vector<std::array<uint8_t, 3>> rgb_table(size_t i) const;
  // Null when the parameter is omitted or None.
  HeldBuffer optional_writable_bytes(size_t i) const;
  // A sequence of floats read item by item.
  std::vector<double> f64_list(size_t i) const;
  std::optional<std::vector<double>> optional_f64_list(size_t i) const;
  std::optional<std::vector<float>> optional_f32_list(size_t i) const;

  // Runs convert(object) for parameter i, adding the argument-name prefix to a TypeError.
  template <class Convert>
  auto convert(size_t i, Convert&& convert_object) const {
    try {
      return convert_object(slots_[i] != nullptr ? slots_[i] : Py_None);
    } catch (const PythonErrorSet&) {
      prefix_type_error(i);
      throw;
    }
  }

 private:
  void prefix_type_error(size_t i) const;

  const Signature& signature_;
  std::vector<PyObject*> slots_;
};

}  // namespace kestrine::py
