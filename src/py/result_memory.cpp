#include "py/result_memory.h"

#include <Python.h>

namespace kestrine::py {
namespace {

// Objects the collector tracks carry its two links just ahead of them on the default build;
// the free-threaded build finds them through its allocator instead.
#ifdef Py_GIL_DISABLED
constexpr size_t kCollectorLinkBytes = 0;
#else
constexpr size_t kCollectorLinkBytes = 2 * sizeof(void*);
#endif

// An object of `type` with `items` variable-size items.
double object_bytes(PyTypeObject& type, size_t items) {
  const size_t links = PyType_IS_GC(&type) ? kCollectorLinkBytes : 0;
  return static_cast<double>(static_cast<size_t>(type.tp_basicsize) +
                             items * static_cast<size_t>(type.tp_itemsize) + links);
}

double list_slot_bytes() { return sizeof(PyObject*); }

double float_bytes() { return object_bytes(PyFloat_Type, 0); }

}  // namespace

double float_item_bytes() { return list_slot_bytes() + float_bytes(); }

double float_tuple_item_bytes(size_t floats) {
  return list_slot_bytes() + object_bytes(PyTuple_Type, floats) +
         static_cast<double>(floats) * float_bytes();
}

double line_record_item_bytes() {
  // The level index is an int of one digit; the closed flag is a shared singleton.
  return list_slot_bytes() + object_bytes(PyTuple_Type, 3) + object_bytes(PyLong_Type, 1) +
         object_bytes(PyList_Type, 0);
}

double labelled_value_item_bytes() {
  // A label is ASCII text: a compact str whose characters follow its header, with a terminator.
  return list_slot_bytes() + object_bytes(PyTuple_Type, 2) + float_bytes() +
         static_cast<double>(sizeof(PyASCIIObject) + 1);
}

}  // namespace kestrine::py
