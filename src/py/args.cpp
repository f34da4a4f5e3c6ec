#include "py/args.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

#include "py/scene_object.h"
#include "util/alloc_guard.h"

namespace kestrine::py {
namespace {

constexpr const char* kStrToVec = "Can't extract `str` to `Vec`";
constexpr const char* kOutOfRange = "out of range integral type conversion attempted";
// A length hint reserves at most this many items; longer sequences grow as their items arrive.
constexpr size_t kMaxReservedItems = size_t{1} << 20;

// Runs work() inside the object's critical section. The section is a C macro pair that
// unwinding must not skip, so an exception thrown by the work is carried out of the section
// and rethrown once the lock is released.
template <class Work>
void with_object_locked(PyObject* object, Work&& work) {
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

[[noreturn]] void raise(PyObject* type, const char* message) {
  PyErr_SetString(type, message);
  throw PythonErrorSet{};
}

// The value of an integer-like object, or an OverflowError when it is outside [0, max].
uint64_t to_unsigned(PyObject* object, uint64_t max) {
  Ref index(PyNumber_Index(object));
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (value == -1 && PyErr_Occurred()) throw PythonErrorSet{};
  if (overflow != 0 || value < 0 || static_cast<uint64_t>(value) > max) {
    raise(PyExc_OverflowError, kOutOfRange);
  }
  return static_cast<uint64_t>(value);
}

bool is_numpy_bool(PyObject* object) {
  const char* name = Py_TYPE(object)->tp_name;
  return std::strcmp(name, "numpy.bool") == 0 || std::strcmp(name, "numpy.bool_") == 0;
}

// Route 1 of numeric arrays: a native-order, aligned, contiguous 1-D float64 buffer is copied in
// one step. Returns false (with no error set) when the object does not qualify.
bool copy_f64_buffer(PyObject* object, std::vector<double>& out) {
  if (!PyObject_CheckBuffer(object)) return false;
  Py_buffer view;
  if (PyObject_GetBuffer(object, &view, PyBUF_FULL_RO) != 0) {
    PyErr_Clear();
    return false;
  }
  const char* format = view.format != nullptr ? view.format : "B";
  bool native_double = std::strcmp(format, "d") == 0 || std::strcmp(format, "@d") == 0 ||
                       std::strcmp(format, "=d") == 0;
  bool usable = view.shape != nullptr && view.strides != nullptr && view.itemsize == 8 &&
                native_double && reinterpret_cast<uintptr_t>(view.buf) % 8 == 0 &&
                view.ndim == 1 && PyBuffer_IsContiguous(&view, 'C');
  if (usable) {
    // Assigning from the range copies once; resizing first would also zero every page.
    const auto* first = static_cast<const double*>(view.buf);
    try {
      out.assign(first, first + static_cast<size_t>(view.len) / 8);
    } catch (...) {
      PyBuffer_Release(&view);
      throw;
    }
  }
  PyBuffer_Release(&view);
  return usable;
}

}  // namespace

[[noreturn]] void raise_not_instance(PyObject* object, const char* expected) {
  if (object == Py_None) {
    PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
  } else {
    Ref name(PyType_GetName(Py_TYPE(object)));
    PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", name.get(),
                 expected);
  }
  throw PythonErrorSet{};
}

PyObject* require_tuple(PyObject* object, size_t length) {
  if (!PyTuple_Check(object)) raise_not_instance(object, "tuple");
  Py_ssize_t given = PyTuple_GET_SIZE(object);
  if (static_cast<size_t>(given) != length) {
    PyErr_Format(PyExc_ValueError, "expected tuple of length %zu, but got tuple of length %zd",
                 length, given);
    throw PythonErrorSet{};
  }
  return object;
}

void require_sequence(PyObject* object) {
  if (PyUnicode_Check(object)) raise(PyExc_TypeError, kStrToVec);
  if (!PySequence_Check(object)) raise_not_instance(object, "Sequence");
}

double to_f64(PyObject* object) {
  double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) throw PythonErrorSet{};
  return value;
}

uint8_t to_u8(PyObject* object) { return static_cast<uint8_t>(to_unsigned(object, 0xFF)); }
uint16_t to_u16(PyObject* object) { return static_cast<uint16_t>(to_unsigned(object, 0xFFFF)); }
uint32_t to_u32(PyObject* object) {
  return static_cast<uint32_t>(to_unsigned(object, 0xFFFFFFFFu));
}

uint64_t to_u64(PyObject* object) {
  Ref index(PyNumber_Index(object));
  unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PythonErrorSet{};
  return value;
}

bool to_bool(PyObject* object) {
  if (object == Py_True) return true;
  if (object == Py_False) return false;
  if (is_numpy_bool(object)) {
    int truth = PyObject_IsTrue(object);
    if (truth < 0) throw PythonErrorSet{};
    return truth == 1;
  }
  raise_not_instance(object, "bool");
}

std::string to_string(PyObject* object) {
  if (!PyUnicode_Check(object)) raise_not_instance(object, "str");
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(object, &size);
  if (text == nullptr) throw PythonErrorSet{};
  return std::string(text, static_cast<size_t>(size));
}

core::Color to_color(PyObject* object) {
  require_tuple(object, 4);
  return core::Color{to_u8(PyTuple_GET_ITEM(object, 0)), to_u8(PyTuple_GET_ITEM(object, 1)),
                     to_u8(PyTuple_GET_ITEM(object, 2)), to_u8(PyTuple_GET_ITEM(object, 3))};
}

std::array<uint8_t, 3> to_rgb(PyObject* object) {
  require_tuple(object, 3);
  return {to_u8(PyTuple_GET_ITEM(object, 0)), to_u8(PyTuple_GET_ITEM(object, 1)),
          to_u8(PyTuple_GET_ITEM(object, 2))};
}

namespace {

// The items of a tuple of exactly `length` values, each read by `convert`.
template <class Item>
std::vector<Item> tuple_items(PyObject* object, size_t length, Item (*convert)(PyObject*)) {
  require_tuple(object, length);
  std::vector<Item> values(length);
  for (size_t k = 0; k < length; ++k) {
    values[k] = convert(PyTuple_GET_ITEM(object, static_cast<Py_ssize_t>(k)));
  }
  return values;
}

}  // namespace

std::vector<double> to_f64_tuple(PyObject* object, size_t length) {
  return tuple_items(object, length, to_f64);
}

std::vector<double> to_f64_list(PyObject* object) { return to_sequence(object, to_f64); }

core::Point to_point(PyObject* object) {
  require_tuple(object, 2);
  return core::Point{to_f64(PyTuple_GET_ITEM(object, 0)), to_f64(PyTuple_GET_ITEM(object, 1))};
}

size_t reserve_from_hint(PyObject* sequence, size_t item_bytes) {
  Py_ssize_t hint = PyObject_LengthHint(sequence, 0);
  if (hint < 0) {
    PyErr_Clear();  // a hint is only a hint
    return 0;
  }
  const auto items = static_cast<size_t>(hint);
  check_available({"reading a sequence", std::to_string(items) + " items", "pass fewer items"},
                  static_cast<double>(items) * static_cast<double>(item_bytes));
  return std::min(items, kMaxReservedItems);
}

std::vector<uint64_t> to_u64_tuple(PyObject* object, size_t length) {
  return tuple_items(object, length, to_u64);
}

std::vector<double> to_f64_data(PyObject* object) {
  std::vector<double> values;
  if (!PyUnicode_Check(object) && copy_f64_buffer(object, values)) return values;
  return to_f64_list(object);
}

std::vector<uint8_t> to_byte_buffer(PyObject* object) {
  if (PyBytes_Check(object)) {
    const auto* data = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(object));
    return std::vector<uint8_t>(data, data + PyBytes_GET_SIZE(object));
  }
  if (PyByteArray_Check(object)) {
    std::vector<uint8_t> bytes;
    // Another thread may resize the bytearray; its own lock keeps the copy whole.
    with_object_locked(object, [&] {
      const auto* data = reinterpret_cast<const uint8_t*>(PyByteArray_AS_STRING(object));
      bytes.assign(data, data + PyByteArray_GET_SIZE(object));
    });
    return bytes;
  }
  return to_sequence(object, to_u8);
}

Ref to_scene(PyObject* object) {
  if (!PyObject_TypeCheck(object, scene_type())) raise_not_instance(object, "Scene");
  return Ref(Py_NewRef(object));
}

Arguments::Arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargsf,
                     PyObject* kwnames)
    : signature_(signature), slots_(signature.parameter_count(), nullptr) {
  const size_t count = signature.parameter_count();
  const size_t positional = static_cast<size_t>(PyVectorcall_NARGS(nargsf));
  if (positional > count) {
    if (signature.required == count) {
      PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %zu %s given",
                   signature.callee, count, count == 1 ? "" : "s", positional,
                   positional == 1 ? "was" : "were");
    } else {
      PyErr_Format(PyExc_TypeError,
                   "%s() takes from %zu to %zu positional arguments but %zu %s given",
                   signature.callee, signature.required, count, positional,
                   positional == 1 ? "was" : "were");
    }
    throw PythonErrorSet{};
  }
  for (size_t k = 0; k < positional; ++k) slots_[k] = args[k];
  const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    size_t slot = count;
    for (size_t p = 0; p < count; ++p) {
      if (PyUnicode_CompareWithASCIIString(key, signature.names[p]) == 0) {
        slot = p;
        break;
      }
    }
    if (slot == count) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                   signature.callee, key);
      throw PythonErrorSet{};
    }
    if (slots_[slot] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'",
                   signature.callee, signature.names[slot]);
      throw PythonErrorSet{};
    }
    slots_[slot] = args[positional + static_cast<size_t>(k)];
  }
  std::vector<const char*> missing;
  for (size_t p = 0; p < signature.required; ++p) {
    if (slots_[p] == nullptr) missing.push_back(signature.names[p]);
  }
  if (!missing.empty()) {
    std::string names;
    for (size_t k = 0; k < missing.size(); ++k) {
      if (k > 0) names += missing.size() == 2 ? " and " : (k + 1 == missing.size() ? ", and " : ", ");
      names += "'";
      names += missing[k];
      names += "'";
    }
    PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s",
                 signature.callee, missing.size(), missing.size() == 1 ? "" : "s",
                 names.c_str());
    throw PythonErrorSet{};
  }
}

void Arguments::prefix_type_error(size_t i) const {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject* cause = PyErr_GetRaisedException();
  PyObject* text = PyObject_Str(cause);
  if (text == nullptr) {
    PyErr_SetRaisedException(cause);
    return;
  }
  PyObject* message = PyUnicode_FromFormat("argument '%s': %U", signature_.names[i], text);
  Py_DECREF(text);
  if (message == nullptr) {
    Py_DECREF(cause);
    return;
  }
  PyObject* error = PyObject_CallOneArg(PyExc_TypeError, message);
  Py_DECREF(message);
  if (error == nullptr) {
    Py_DECREF(cause);
    return;
  }
  PyException_SetCause(error, cause);  // steals `cause`
  PyErr_SetRaisedException(error);      // steals `error`
}

double Arguments::f64(size_t i) const { return convert(i, to_f64); }
double Arguments::f64(size_t i, double fallback) const {
  return slots_[i] == nullptr ? fallback : f64(i);
}
float Arguments::f32(size_t i, float fallback) const {
  return slots_[i] == nullptr ? fallback : f32(i);
}
uint16_t Arguments::u16(size_t i) const { return convert(i, to_u16); }
uint32_t Arguments::u32(size_t i) const { return convert(i, to_u32); }
uint32_t Arguments::u32(size_t i, uint32_t fallback) const {
  return slots_[i] == nullptr ? fallback : u32(i);
}
uint64_t Arguments::u64(size_t i) const { return convert(i, to_u64); }
uint64_t Arguments::u64(size_t i, uint64_t fallback) const {
  return slots_[i] == nullptr ? fallback : u64(i);
}
bool Arguments::boolean(size_t i) const { return convert(i, to_bool); }
bool Arguments::boolean(size_t i, bool fallback) const {
  return slots_[i] == nullptr ? fallback : boolean(i);
}
std::string Arguments::string(size_t i) const { return convert(i, to_string); }
std::string Arguments::string(size_t i, const char* fallback) const {
  return slots_[i] == nullptr ? std::string(fallback) : string(i);
}
std::optional<std::string> Arguments::optional_string(size_t i) const {
  if (!present(i)) return std::nullopt;
  return string(i);
}
core::Color Arguments::color(size_t i) const { return convert(i, to_color); }
core::Color Arguments::color(size_t i, core::Color fallback) const {
  return slots_[i] == nullptr ? fallback : color(i);
}
std::optional<core::Color> Arguments::optional_color(size_t i) const {
  if (!present(i)) return std::nullopt;
  return color(i);
}
std::array<uint8_t, 3> Arguments::rgb(size_t i) const { return convert(i, to_rgb); }
std::vector<double> Arguments::f64_tuple(size_t i, size_t length) const {
  return convert(i, [length](PyObject* o) { return to_f64_tuple(o, length); });
}
std::optional<std::vector<double>> Arguments::optional_f64_tuple(size_t i, size_t length) const {
  if (!present(i)) return std::nullopt;
  return f64_tuple(i, length);
}
std::vector<uint8_t> Arguments::byte_buffer(size_t i) const { return convert(i, to_byte_buffer); }
std::vector<double> Arguments::f64_data(size_t i) const { return convert(i, to_f64_data); }
std::vector<double> Arguments::f64_list(size_t i) const { return convert(i, to_f64_list); }
std::optional<std::vector<double>> Arguments::optional_f64_list(size_t i) const {
  if (!present(i)) return std::nullopt;
  return f64_list(i);
}
std::optional<std::vector<float>> Arguments::optional_f32_list(size_t i) const {
  auto values = optional_f64_list(i);
  if (!values) return std::nullopt;
  std::vector<float> narrowed;
  narrowed.reserve(values->size());
  for (double value : *values) narrowed.push_back(to_float(value));
  return narrowed;
}

}  // namespace kestrine::py
