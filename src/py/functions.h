// The module's entry points, grouped by the file that defines them. Each group appends its
// PyMethodDef entries; module.cpp collects them once, in this order.
#pragma once

#include <Python.h>

#include <atomic>
#include <vector>

#include "py/args.h"
#include "py/ref.h"

namespace kestrine::py {

// Every entry point is a METH_FASTCALL | METH_KEYWORDS function of this shape.
using FastFunction = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames);

// The table entry of an entry point: its name and docstring are those of its signature, so the
// name the table lists is the one its text signature spells, as CPython requires to read it. The
// interpreter keeps the pointers for good: the signature is a constant of static storage.
inline PyMethodDef method_def(const Signature& signature, FastFunction function) {
  return PyMethodDef{signature.name().data(),
                     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function)),
                     METH_FASTCALL | METH_KEYWORDS, signature.doc()};
}

// The module's classes exist once per process: results made through one execution of the module
// must stay instances of the classes that a later execution (after a re-import) exposes. The
// first execution creates each class with create() and keeps it in `kept`; every execution adds
// the kept one to its module.
template <class Create>
void add_kept_type(PyObject* module, const char* name, std::atomic<PyTypeObject*>& kept,
                   Create&& create) {
  if (kept.load() == nullptr) {
    Ref type = create();
    PyTypeObject* expected = nullptr;
    // Two first executions may race; the loser's class is dropped and the winner's kept.
    if (kept.compare_exchange_strong(expected, reinterpret_cast<PyTypeObject*>(type.get()))) {
      type.release();
    }
  }
  if (PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(kept.load())) < 0) {
    throw PythonErrorSet{};
  }
}

void add_scene_type(PyObject* module);  // throws PythonErrorSet
// Rect, AxesLayout and Layout, in that order.
void add_layout_types(PyObject* module);  // throws PythonErrorSet
void add_grid_type(PyObject* module);     // throws PythonErrorSet

void add_animation_functions(std::vector<PyMethodDef>& table);
void add_font_functions(std::vector<PyMethodDef>& table);
void add_color_functions(std::vector<PyMethodDef>& table);
void add_colormap_functions(std::vector<PyMethodDef>& table);
void add_numerics_functions(std::vector<PyMethodDef>& table);
void add_aggregate_functions(std::vector<PyMethodDef>& table);
void add_layout_functions(std::vector<PyMethodDef>& table);

}  // namespace kestrine::py
