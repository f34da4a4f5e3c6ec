// Owning PyObject references for the binding layer, and the marker that a Python error is
// already set. Converters and result builders throw PythonErrorSet after setting the error, so
// that an entry point's body reads as straight-line code and the guard returns NULL.
#pragma once

#include <Python.h>

#include <utility>

namespace kestrine::py {

// Thrown after the Python error indicator has been set.
struct PythonErrorSet {};

// Throws PythonErrorSet when `object` is NULL (the call that made it set the error).
inline PyObject* checked(PyObject* object) {
  if (object == nullptr) throw PythonErrorSet{};
  return object;
}

class Ref {
 public:
  Ref() = default;
  // Takes ownership of a new reference; throws PythonErrorSet on NULL.
  explicit Ref(PyObject* owned) : object_(checked(owned)) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  // Hands the reference to the caller (for returning results or stealing setters).
  PyObject* release() { return std::exchange(object_, nullptr); }

 private:
  PyObject* object_ = nullptr;
};

}  // namespace kestrine::py
