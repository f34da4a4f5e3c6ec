/*
 * Takes the borrow flags for the guards in borrow.h, raising a Python error, or for a shared
 * borrow a panic, as soon as the flag is held instead of waiting.
 */
#include "py/borrow.h"

#include <Python.h>

#include "py/guard.h"
#include "util/errors.h"

namespace kestrine::py {

ExclusiveFlag::ExclusiveFlag(std::atomic<int64_t>& flag) : flag_(flag) {
  int64_t expected = 0;
  if (!flag.compare_exchange_strong(expected, -1)) {
    PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    throw PythonErrorSet{};
  }
}

SharedFlag::SharedFlag(std::atomic<int64_t>& flag, BorrowConflict conflict) : flag_(flag) {
  constexpr const char* kMessage = "Already mutably borrowed";
  int64_t current = flag.load();
  // On failure compare_exchange_weak reloads current, so a racing reader just retries, and a
  // writer that got in meanwhile is caught by the -1 test.
  do {
    if (current == -1) {
      if (conflict == BorrowConflict::panic) throw ContractPanic(kMessage);
      PyErr_SetString(PyExc_RuntimeError, kMessage);
      throw PythonErrorSet{};
    }
  } while (!flag.compare_exchange_weak(current, current + 1));
}

}  // namespace kestrine::py
