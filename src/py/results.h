// Builders of the plain Python results (floats, lists, tuples, bytes). Each returns a new
// reference and throws PythonErrorSet on failure.
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "py/ref.h"

namespace kestrine::py {

inline Ref new_float(double value) { return Ref(PyFloat_FromDouble(value)); }
inline Ref new_int(long long value) { return Ref(PyLong_FromLongLong(value)); }
inline Ref new_uint(unsigned long long value) { return Ref(PyLong_FromUnsignedLongLong(value)); }
inline Ref new_bool(bool value) { return Ref(PyBool_FromLong(value ? 1 : 0)); }
inline Ref new_str(const std::string& text) {
  return Ref(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}
// With null `data`, a bytes object of `size` unfilled bytes for the caller to fill before
// anyone else sees it.
inline Ref new_bytes(const uint8_t* data, size_t size) {
  return Ref(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data),
                                       static_cast<Py_ssize_t>(size)));
}
inline Ref new_bytes(const std::vector<uint8_t>& data) { return new_bytes(data.data(), data.size()); }
inline Ref none() { return Ref(Py_NewRef(Py_None)); }

// A list of `count` items made by make_item(i) -> Ref.
template <class MakeItem>
Ref new_list(size_t count, MakeItem&& make_item) {
  Ref list(PyList_New(static_cast<Py_ssize_t>(count)));
  for (size_t i = 0; i < count; ++i) {
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), make_item(i).release());
  }
  return list;
}

// A tuple of the given items (each a Ref, consumed).
template <class... Items>
Ref new_tuple(Items&&... items) {
  Ref tuple(PyTuple_New(sizeof...(Items)));
  Py_ssize_t k = 0;
  ((PyTuple_SET_ITEM(tuple.get(), k++, items.release())), ...);
  return tuple;
}

inline Ref float_list(const std::vector<double>& values) {
  return new_list(values.size(), [&](size_t i) { return new_float(values[i]); });
}

// A list of counts as floats, in which equal small counts share one float object: the grids of a
// 2D histogram are mostly zeros and small counts, and a shared float costs a reference where a
// new one costs an allocation. Floats are immutable, so no caller can tell.
inline Ref count_list(const std::vector<double>& counts) {
  constexpr size_t kShared = 256;
  std::array<Ref, kShared> shared;
  return new_list(counts.size(), [&](size_t i) {
    const double count = counts[i];
    if (!(count >= 0 && count < kShared)) return new_float(count);
    const auto whole = static_cast<size_t>(count);
    if (static_cast<double>(whole) != count) return new_float(count);
    if (shared[whole].get() == nullptr) shared[whole] = new_float(count);
    return Ref(Py_NewRef(shared[whole].get()));
  });
}

// An (r, g, b) tuple of ints from sRGB bytes.
inline Ref new_rgb_tuple(const std::array<uint8_t, 3>& rgb) {
  return new_tuple(new_int(rgb[0]), new_int(rgb[1]), new_int(rgb[2]));
}

inline Ref new_rgb_list(const std::vector<std::array<uint8_t, 3>>& colors) {
  return new_list(colors.size(), [&](size_t i) { return new_rgb_tuple(colors[i]); });
}

inline Ref str_list(const std::vector<std::string>& texts) {
  return new_list(texts.size(), [&](size_t i) { return new_str(texts[i]); });
}

}  // namespace kestrine::py
