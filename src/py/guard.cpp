#include "py/guard.h"

#include <atomic>
#include <exception>
#include <new>
#include <stdexcept>

#include "util/alloc_guard.h"
#include "util/errors.h"

namespace kestrine::py {
namespace {

// Process-wide: the class outlives every module object, and an exception instance raised from
// one import of the module must stay catchable by the same class later.
std::atomic<PyObject*> panic_exception{nullptr};

// Raises the panic exception with `message`; its `internal` attribute tells a broken invariant
// from a failure the interface reports this way by contract.
void set_panic(const char* message, bool internal) noexcept {
  PyObject* type = panic_exception.load();
  if (type == nullptr) {
    PyErr_SetString(PyExc_SystemError, message);
    return;
  }
  if (internal) {
    PyErr_SetString(type, message);
    return;
  }
  PyObject* error = PyObject_CallFunction(type, "s", message);
  if (error == nullptr) return;  // the call's own error is raised instead
  if (PyObject_SetAttrString(error, "internal", Py_False) == 0) PyErr_SetObject(type, error);
  Py_DECREF(error);
}

thread_local const char* running_callee = nullptr;

}  // namespace

void set_current_callee(const char* callee) noexcept { running_callee = callee; }

const char* current_callee() noexcept { return running_callee; }

void explain_memory_error() noexcept {
  if (!PyErr_Occurred() || !PyErr_ExceptionMatches(PyExc_MemoryError)) return;
  PyObject* error = PyErr_GetRaisedException();
  PyObject* args = PyObject_GetAttrString(error, "args");
  const bool bare = args != nullptr && PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 0;
  Py_XDECREF(args);
  if (!bare) {
    PyErr_Clear();  // from reading args, if that failed: the original error stands
    PyErr_SetRaisedException(error);
    return;
  }
  Py_DECREF(error);
  const char* callee = running_callee != nullptr ? running_callee : "the call";
  try {
    PyErr_SetString(PyExc_MemoryError, kestrine::out_of_memory_message(callee).c_str());
  } catch (...) {
    PyErr_NoMemory();  // not even the message fits
  }
}

bool init_panic_exception() noexcept {
  if (panic_exception.load() != nullptr) return true;
  // A broken invariant unless an instance says otherwise.
  PyObject* attributes = Py_BuildValue("{s:O}", "internal", Py_True);
  if (attributes == nullptr) return false;
  PyObject* type = PyErr_NewExceptionWithDoc(
      "_kestrine_core.PanicException",
      "An internal invariant of _kestrine_core broke (internal is True), or a failure the "
      "interface reports this way by contract (internal is False); the message says which.",
      PyExc_BaseException, attributes);
  Py_DECREF(attributes);
  if (type == nullptr) return false;
  PyObject* expected = nullptr;
  if (!panic_exception.compare_exchange_strong(expected, type)) Py_DECREF(type);
  return true;
}

PyObject* panic_exception_type() noexcept { return panic_exception.load(); }

void set_error_from_current_exception() noexcept {
  try {
    throw;
  } catch (const kestrine::ValueError& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const kestrine::MemoryLimit& e) {
    PyErr_SetString(PyExc_MemoryError, e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    // A container asked for more elements than it can address: a size, not a broken invariant.
    PyErr_NoMemory();
  } catch (const kestrine::ContractPanic& e) {
    set_panic(e.what(), false);
  } catch (const std::exception& e) {
    set_panic(e.what(), true);
  } catch (...) {
    set_panic("unknown internal failure", true);
  }
}

}  // namespace kestrine::py
