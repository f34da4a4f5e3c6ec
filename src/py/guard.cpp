#include "py/guard.h"

#include <atomic>
#include <exception>
#include <new>
#include <stdexcept>

#include "util/errors.h"

namespace kestrine::py {
namespace {

// Process-wide: the class outlives every module object, and an exception instance raised from
// one import of the module must stay catchable by the same class later.
std::atomic<PyObject*> panic_exception{nullptr};

void set_panic(const char* message) noexcept {
  PyObject* type = panic_exception.load();
  PyErr_SetString(type != nullptr ? type : PyExc_SystemError, message);
}

}  // namespace

bool init_panic_exception() noexcept {
  if (panic_exception.load() != nullptr) return true;
  PyObject* type = PyErr_NewExceptionWithDoc(
      "_kestrine_core.PanicException",
      "An internal invariant of _kestrine_core broke; the message says which.",
      PyExc_BaseException, nullptr);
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
  } catch (const std::exception& e) {
    set_panic(e.what());
  } catch (...) {
    set_panic("unknown internal failure");
  }
}

}  // namespace kestrine::py
