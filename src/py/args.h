// Argument matching and the argument kinds shared by every entry point; the array kinds are
// read by the buffer routes of buffers.h.
//
// An entry point declares a Signature, read at compile time from the text signature that opens
// its docstring (the one place its name and parameters are written), builds an Arguments from its
// fastcall vector, which reports arity errors at once, and then converts each parameter in order
// with the kind's accessor. Accessors that take a fallback use it when the parameter was omitted.
// A TypeError raised while converting a parameter is re-raised as "argument '<name>': <message>"
// with the original as its cause; ValueError and OverflowError pass through unchanged. Every
// failure throws PythonErrorSet.
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/color.h"
#include "core/path.h"
#include "py/buffers.h"
#include "py/ref.h"
#include "util/float_cast.h"

namespace kestrine::py {

// The most parameters an entry point has (project3d).
inline constexpr size_t kMaxParameters = 16;
// The most characters of a callee ("Scene.add_markers_xform_colored"), its closing NUL included.
inline constexpr size_t kMaxCallee = 48;

// Never defined: a Signature is read during constant evaluation, where calling a function that
// is not constexpr stops the compile. The compiler's message then names this function and shows
// the call, whose `reason` says what is wrong with the text signature.
void malformed_text_signature(const char* reason);

// Constant data read at compile time from an entry point's docstring, which opens with the text
// signature CPython reads: "nice_ticks(vmin, vmax, max_ticks=7)\n--\n\n" for a function,
// "add_path($self, points, stroke_color=None, ...)\n--\n\n" for a method. Its parameters are
// the names the call matches, and those before the first "=default" are required; a default is
// skipped whole, quotes, brackets and the commas inside them included. A text signature this
// cannot read is a compile error. The names point into the docstring, so they are views, not
// NUL-terminated strings.
class Signature {
 public:
  // A module function, or a constructor: "Scene(width, height)\n--\n\n...".
  consteval explicit Signature(const char* doc) : Signature({}, doc) {}
  // A method of the class `owner`.
  consteval Signature(std::string_view owner, const char* doc) : doc_(doc) {
    const std::string_view text(doc);
    const size_t open = text.find('(');
    if (open == std::string_view::npos) malformed_text_signature("no '(' follows the name");
    set_callee(owner, text.substr(0, open));
    const size_t close = find_outside_defaults(text, open + 1, ')');
    if (!text.substr(close + 1).starts_with("\n--\n\n")) {
      malformed_text_signature("the closing ')' is not followed by \"\\n--\\n\\n\"");
    }
    read_parameters(owner, text.substr(open + 1, close - open - 1));
  }

  // The docstring, text signature first, as the method table takes it.
  constexpr const char* doc() const { return doc_; }
  // "nice_ticks" for a function, "Scene.add_path" for a method.
  constexpr const char* callee() const { return callee_.data(); }
  // The callee without its class ("add_path"), the name the method table lists; its data() is
  // NUL-terminated, as the table needs.
  constexpr std::string_view name() const {
    return {callee_.data() + name_start_, callee_length_ - name_start_};
  }
  constexpr std::string_view parameter(size_t i) const { return names_[i]; }
  constexpr size_t parameter_count() const { return count_; }
  // The first `required()` parameters have no default.
  constexpr size_t required() const { return required_; }

 private:
  static consteval bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }

  static consteval bool is_identifier(std::string_view text) {
    if (text.empty() || !is_name_start(text.front())) return false;
    for (char c : text) {
      if (!is_name_start(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
  }

  static consteval std::string_view trimmed(std::string_view text) {
    while (text.starts_with(' ')) text.remove_prefix(1);
    while (text.ends_with(' ')) text.remove_suffix(1);
    return text;
  }

  // The index of the first `wanted` at or after `from` that is neither inside a quoted string
  // nor inside brackets, as the commas of a default like (0, 0, 0, 255) or "a, b" are; or
  // text.size() when there is none.
  static consteval size_t find_outside_defaults(std::string_view text, size_t from, char wanted) {
    size_t depth = 0;
    char quote = 0;
    for (size_t k = from; k < text.size(); ++k) {
      const char c = text[k];
      if (quote != 0) {
        if (c == '\\') {
          ++k;  // the escaped character cannot close the string
        } else if (c == quote) {
          quote = 0;
        }
      } else if (c == wanted && depth == 0) {
        return k;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if (c == ')' || c == ']' || c == '}') {
        if (depth == 0) malformed_text_signature("a bracket closes that was never opened");
        --depth;
      }
    }
    if (wanted == ')') malformed_text_signature("no ')' closes the parameters");
    return text.size();
  }

  // "Scene.add_path" from the owner "Scene" and the name "add_path", NUL-terminated.
  consteval void set_callee(std::string_view owner, std::string_view name) {
    if (!is_identifier(name)) malformed_text_signature("the name before '(' is no identifier");
    const size_t length = owner.empty() ? name.size() : owner.size() + 1 + name.size();
    if (length >= kMaxCallee) malformed_text_signature("the callee is longer than kMaxCallee");
    size_t k = 0;
    if (!owner.empty()) {
      for (char c : owner) callee_[k++] = c;
      callee_[k++] = '.';
    }
    name_start_ = k;
    for (char c : name) callee_[k++] = c;
    callee_length_ = k;
  }

  // The text between the parentheses: "$self" first for a method, then the parameters.
  consteval void read_parameters(std::string_view owner, std::string_view list) {
    if (!owner.empty()) {
      const size_t end = find_outside_defaults(list, 0, ',');
      if (trimmed(list.substr(0, end)) != "$self") {
        malformed_text_signature("a method's parameters do not start with $self");
      }
      list = list.substr(end == list.size() ? end : end + 1);
    }
    if (trimmed(list).empty()) return;
    for (size_t start = 0; start <= list.size();) {
      const size_t end = find_outside_defaults(list, start, ',');
      add_parameter(trimmed(list.substr(start, end - start)));
      start = end + 1;
    }
  }

  // One "name" or "name=default".
  consteval void add_parameter(std::string_view declaration) {
    const size_t equals = declaration.find('=');
    const bool has_default = equals != std::string_view::npos;
    const std::string_view name = trimmed(declaration.substr(0, equals));
    if (!is_identifier(name)) malformed_text_signature("a parameter name is no identifier");
    if (has_default && trimmed(declaration.substr(equals + 1)).empty()) {
      malformed_text_signature("a default is empty");
    }
    if (!has_default && required_ != count_) {
      malformed_text_signature("a parameter without a default follows one with a default");
    }
    if (count_ == kMaxParameters) malformed_text_signature("more than kMaxParameters parameters");
    names_[count_++] = name;
    if (!has_default) ++required_;
  }

  const char* doc_;
  std::array<char, kMaxCallee> callee_{};
  size_t callee_length_ = 0;
  size_t name_start_ = 0;
  std::array<std::string_view, kMaxParameters> names_{};
  size_t count_ = 0;
  size_t required_ = 0;
};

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
std::vector<double> to_f64_list(PyObject* object);
// Raises `type` with `message` (PythonErrorSet).
[[noreturn]] void raise(PyObject* type, const char* message);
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

// The fastcall form of a constructor's call: tp_new receives a tuple and a dict, the matcher
// reads a vector and the names of its keyword arguments. The dict's values are borrowed: the
// call holds them while this lives.
class FastcallForm {
 public:
  FastcallForm(PyObject* args, PyObject* kwargs);
  PyObject* const* args() const { return vector_.data(); }
  Py_ssize_t nargs() const { return positional_; }
  PyObject* kwnames() const { return names_.get(); }

 private:
  std::vector<PyObject*> vector_;
  Ref names_;
  Py_ssize_t positional_;
};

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
  uint8_t u8(size_t i, uint8_t fallback) const;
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
