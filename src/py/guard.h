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

// Names the entry point running on this thread from the moment its arguments are matched, so
// that a MemoryError raised without a message (by an allocation of ours or of the interpreter's)
// can say which call ran out of memory. Each guarded call starts with no name and restores its
// caller's when it returns, so a call nested in another (through an argument's __float__, say)
// leaves the outer one's name as it was.
void set_current_callee(const char* callee) noexcept;
const char* current_callee() noexcept;

// Gives a MemoryError being raised without a message the module's usual one.
void explain_memory_error() noexcept;

template <class Body>
PyObject* guarded(Body&& body) noexcept {
  const char* caller = current_callee();
  set_current_callee(nullptr);
  PyObject* result = nullptr;
  try {
    result = body();
  } catch (const PythonErrorSet&) {
  } catch (...) {
    set_error_from_current_exception();
  }
  if (result == nullptr) explain_memory_error();
  set_current_callee(caller);
  return result;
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
