// Entry points run their bodies through `guarded`, the one place where native failures become
// Python exceptions: ValueError from kestrine::ValueError, MemoryError from the allocation guard
// and std::bad_alloc or std::length_error, and the panic exception (derived from BaseException)
// for anything else, with its `internal` attribute False for a kestrine::ContractPanic and True
// for a broken invariant.
// No C++ exception ever unwinds into CPython.
#pragma once

#include <Python.h>

#include "py/ref.h"

namespace kestrine::py {

// Sets the Python error that matches the exception being handled. Call only inside a catch.
void set_error_from_current_exception() noexcept;

// Creates the panic exception class once per process; returns false with an error set on failure.
bool init_panic_exception() noexcept;
// The panic exception class (borrowed), once init_panic_exception has succeeded.
PyObject* panic_exception_type() noexcept;

template <class Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const PythonErrorSet&) {
    return nullptr;
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

// Releases the interpreter for native work while alive: no Python object may be touched until
// it is destroyed. The destructor re-attaches, also when the work throws.
class Detached {
 public:
  Detached() : state_(PyEval_SaveThread()) {}
  ~Detached() { PyEval_RestoreThread(state_); }
  Detached(const Detached&) = delete;
  Detached& operator=(const Detached&) = delete;

 private:
  PyThreadState* state_;
};

// Runs `work` detached from the interpreter and returns its result.
template <class Work>
auto detached(Work&& work) {
  Detached scope;
  return work();
}

}  // namespace kestrine::py
