/*
 * Turns Python call arguments into C++ values. Arguments matches a fastcall vector against a
 * Signature, filling one slot per parameter and raising CPython-style arity errors. Its accessors
 * then run the free converters on each slot through convert, which prefixes a TypeError with the
 * parameter name. The converters each read one object and throw PythonErrorSet once the Python
 * error is set, so they also serve as item converters inside tuples and sequences. FastcallForm
 * rebuilds a tuple-and-dict call in the vector form the Arguments constructor reads.
 */
#include "py/args.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "py/guard.h"
#include "py/scene_object.h"
#include "util/alloc_guard.h"

namespace kestrine::py {
namespace {

constexpr const char* kStrToVec = "Can't extract `str` to `Vec`";
// Shared by to_unsigned for negative values, values above the caller's maximum and values too
// large for a long long.
constexpr const char* kOutOfRange = "out of range integral type conversion attempted";
// A length hint reserves at most this many items; longer sequences grow as their items arrive.
constexpr size_t kMaxReservedItems = size_t{1} << 20;

// The value of an integer-like object, or an OverflowError when it is outside [0, max].
uint64_t to_unsigned(PyObject* object, uint64_t max) {
  // Accepts any object with __index__ (int, bool, numpy integers) but not a float, which fails
  // here with TypeError.
  Ref index(PyNumber_Index(object));
  int overflow = 0;
  // A value beyond the long long range sets `overflow` instead of an error, so inputs of 2^63 or
  // more are rejected below even when `max` would allow them.
  long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // A plain -1 is a legitimate result; only an error set alongside it means failure.
  if (value == -1 && PyErr_Occurred()) throw PythonErrorSet{};
  // For example 300 with max 0xFF, or -1, raises OverflowError "out of range integral type
  // conversion attempted".
  if (overflow != 0 || value < 0 || static_cast<uint64_t>(value) > max) {
    raise(PyExc_OverflowError, kOutOfRange);
  }
  return static_cast<uint64_t>(value);
}

bool is_numpy_bool(PyObject* object) {
  // Matches the type by name, so the check works without importing numpy.
  const char* name = Py_TYPE(object)->tp_name;
  return std::strcmp(name, "numpy.bool") == 0 || std::strcmp(name, "numpy.bool_") == 0;
}

}  // namespace

void raise(PyObject* type, const char* message) {
  PyErr_SetString(type, message);
  throw PythonErrorSet{};
}

[[noreturn]] void raise_not_instance(PyObject* object, const char* expected) {
  // None gets its own wording because its type name would read "'NoneType' object".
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
  // Tuple subclasses pass; lists do not, so (1, 2) works where [1, 2] raises TypeError.
  if (!PyTuple_Check(object)) raise_not_instance(object, "tuple");
  Py_ssize_t given = PyTuple_GET_SIZE(object);
  // A wrong length is a ValueError, which Arguments::convert leaves without the argument-name
  // prefix.
  if (static_cast<size_t>(given) != length) {
    PyErr_Format(PyExc_ValueError, "expected tuple of length %zu, but got tuple of length %zd",
                 length, given);
    throw PythonErrorSet{};
  }
  return object;
}

void require_sequence(PyObject* object) {
  // A str is itself a sequence of characters, so it is rejected first with its own message.
  if (PyUnicode_Check(object)) raise(PyExc_TypeError, kStrToVec);
  if (!PySequence_Check(object)) raise_not_instance(object, "Sequence");
}

double to_f64(PyObject* object) {
  // Accepts floats, ints and anything with __float__ or __index__; -1.0 is a real value unless an
  // error is also set.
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
  // Uses the unsigned conversion so the full range up to 2^64-1 is accepted; negatives raise
  // OverflowError from CPython.
  Ref index(PyNumber_Index(object));
  unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PythonErrorSet{};
  return value;
}

bool to_bool(PyObject* object) {
  // Only True, False and numpy bools are accepted; ints such as 1 and 0 raise TypeError.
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
  // The explicit size keeps embedded NUL characters in the returned string.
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
  // Every element is default-constructed first and then overwritten in tuple order; the first
  // failing item throws and discards the rest.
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
  // 0 is the default when the object gives no length and no __length_hint__; -1 means the hint
  // itself raised.
  Py_ssize_t hint = PyObject_LengthHint(sequence, 0);
  if (hint < 0) {
    PyErr_Clear();  // a hint is only a hint
    return 0;
  }
  const auto items = static_cast<size_t>(hint);
  // The product is taken in double so a huge hint cannot wrap around; 10,000,000 items of 16 bytes
  // checks 160,000,000 bytes.
  check_available({"reading a sequence", std::to_string(items) + " items", "pass fewer items"},
                  static_cast<double>(items) * static_cast<double>(item_bytes));
  // Even a hint that passes the memory check reserves at most 1,048,576 items up front.
  return std::min(items, kMaxReservedItems);
}

std::vector<uint64_t> to_u64_tuple(PyObject* object, size_t length) {
  return tuple_items(object, length, to_u64);
}


Ref to_scene(PyObject* object) {
  // Subclasses of the scene type are accepted; the new reference keeps the scene alive while the
  // caller holds the list.
  if (!PyObject_TypeCheck(object, scene_type())) raise_not_instance(object, "Scene");
  return Ref(Py_NewRef(object));
}

FastcallForm::FastcallForm(PyObject* args, PyObject* kwargs)
    : positional_(PyTuple_GET_SIZE(args)) {
  // Positional values come first, then keyword values, the layout a vectorcall uses.
  for (Py_ssize_t k = 0; k < positional_; ++k) vector_.push_back(PyTuple_GET_ITEM(args, k));
  // names_ stays null with no keywords, which the Arguments constructor reads as zero keyword
  // arguments.
  if (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0) return;
  names_ = Ref(PyTuple_New(PyDict_GET_SIZE(kwargs)));
  Py_ssize_t pos = 0, k = 0;
  PyObject *key, *value;
  // Names and values are stored in the same dict iteration order, so name k labels
  // vector_[positional_ + k].
  while (PyDict_Next(kwargs, &pos, &key, &value)) {
    PyTuple_SET_ITEM(names_.get(), k++, Py_NewRef(key));
    vector_.push_back(value);
  }
}

Arguments::Arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargsf,
                     PyObject* kwnames)
    : signature_(signature), slots_(signature.parameter_count(), nullptr) {
  set_current_callee(signature.callee());
  const size_t count = signature.parameter_count();
  const size_t required = signature.required();
  // PyVectorcall_NARGS strips the offset flag a vectorcall may set in nargsf.
  const size_t positional = static_cast<size_t>(PyVectorcall_NARGS(nargsf));
  // With scenes_to_apng (4 required, 5 parameters) six positional values give "takes from 4 to 5
  // positional arguments but 6 were given".
  if (positional > count) {
    if (required == count) {
      PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %zu %s given",
                   signature.callee(), count, count == 1 ? "" : "s", positional,
                   positional == 1 ? "was" : "were");
    } else {
      PyErr_Format(PyExc_TypeError,
                   "%s() takes from %zu to %zu positional arguments but %zu %s given",
                   signature.callee(), required, count, positional,
                   positional == 1 ? "was" : "were");
    }
    throw PythonErrorSet{};
  }
  for (size_t k = 0; k < positional; ++k) slots_[k] = args[k];
  const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    // `count` marks "no parameter found"; the lookup is a linear scan over the parameter names.
    size_t slot = count;
    for (size_t p = 0; p < count; ++p) {
      const std::string_view name = signature.parameter(p);
      if (PyUnicode_EqualToUTF8AndSize(key, name.data(), static_cast<Py_ssize_t>(name.size()))) {
        slot = p;
        break;
      }
    }
    if (slot == count) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                   signature.callee(), key);
      throw PythonErrorSet{};
    }
    // Catches a name given both positionally and by keyword, since positional values fill the
    // first slots beforehand.
    if (slots_[slot] != nullptr) {
      const std::string_view name = signature.parameter(slot);
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%.*s'",
                   signature.callee(), static_cast<int>(name.size()), name.data());
      throw PythonErrorSet{};
    }
    // Keyword values follow the positional ones in `args`, in the order of kwnames.
    slots_[slot] = args[positional + static_cast<size_t>(k)];
  }
  std::vector<std::string_view> missing;
  // Only the leading required slots are checked; omitted defaulted slots stay null for the
  // fallback accessors.
  for (size_t p = 0; p < required; ++p) {
    if (slots_[p] == nullptr) missing.push_back(signature.parameter(p));
  }
  if (!missing.empty()) {
    std::string names;
    for (size_t k = 0; k < missing.size(); ++k) {
      // Joins one name as 'a', two as 'a' and 'b', three as 'a', 'b', and 'c'.
      if (k > 0) names += missing.size() == 2 ? " and " : (k + 1 == missing.size() ? ", and " : ", ");
      names += "'";
      names += missing[k];
      names += "'";
    }
    PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s",
                 signature.callee(), missing.size(), missing.size() == 1 ? "" : "s",
                 names.c_str());
    throw PythonErrorSet{};
  }
}

void Arguments::prefix_type_error(size_t i) const {
  // ValueError and OverflowError pass through unchanged.
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  // This takes ownership of the raised exception and clears the error indicator.
  PyObject* cause = PyErr_GetRaisedException();
  PyObject* text = PyObject_Str(cause);
  // If the message cannot be read, the original error is restored unprefixed.
  if (text == nullptr) {
    PyErr_SetRaisedException(cause);
    return;
  }
  const std::string_view name = signature_.parameter(i);
  PyObject* message = PyUnicode_FromFormat("argument '%.*s': %U", static_cast<int>(name.size()),
                                           name.data(), text);
  Py_DECREF(text);
  // On these failures the original is dropped and the error from the failed call stays set, so
  // PythonErrorSet still holds.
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
  // The new TypeError carries the prefixed text and chains the original as its __cause__.
  PyException_SetCause(error, cause);  // steals `cause`
  PyErr_SetRaisedException(error);      // steals `error`
}

double Arguments::f64(size_t i) const { return convert(i, to_f64); }
double Arguments::f64(size_t i, double fallback) const {
  // The fallback applies only when the parameter was omitted; an explicit None still reaches the
  // converter and raises TypeError.
  return slots_[i] == nullptr ? fallback : f64(i);
}
float Arguments::f32(size_t i, float fallback) const {
  return slots_[i] == nullptr ? fallback : f32(i);
}
uint8_t Arguments::u8(size_t i, uint8_t fallback) const {
  return slots_[i] == nullptr ? fallback : convert(i, to_u8);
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
  // Unlike the fallback accessors, the optional ones treat None the same as an omitted argument.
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
F64Data Arguments::f64_view(size_t i) const {
  return convert(i, [](PyObject* object) { return F64Data(object); });
}
std::vector<uint64_t> Arguments::u64_data(size_t i) const { return convert(i, to_u64_data); }
std::vector<core::Point> Arguments::points(size_t i) const { return convert(i, to_points); }
std::vector<core::Color> Arguments::colors(size_t i) const { return convert(i, to_colors); }
ColorData Arguments::color_view(size_t i) const {
  return convert(i, [](PyObject* object) { return ColorData(object); });
}
std::optional<std::vector<core::Color>> Arguments::optional_colors(size_t i) const {
  if (!present(i)) return std::nullopt;
  return colors(i);
}
std::vector<std::array<uint8_t, 3>> Arguments::rgb_table(size_t i) const {
  return convert(i, to_rgb_table);
}
HeldBuffer Arguments::optional_writable_bytes(size_t i) const {
  if (!present(i)) return nullptr;
  return convert(i, to_writable_bytes);
}
std::vector<double> Arguments::f64_list(size_t i) const { return convert(i, to_f64_list); }
std::optional<std::vector<double>> Arguments::optional_f64_list(size_t i) const {
  if (!present(i)) return std::nullopt;
  return f64_list(i);
}
std::optional<std::vector<float>> Arguments::optional_f32_list(size_t i) const {
  // Reads the values as doubles first and narrows each with to_float.
  auto values = optional_f64_list(i);
  if (!values) return std::nullopt;
  std::vector<float> narrowed;
  narrowed.reserve(values->size());
  for (double value : *values) narrowed.push_back(to_float(value));
  return narrowed;
}

}  // namespace kestrine::py
