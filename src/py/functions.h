// The module's entry points, grouped by the file that defines them. Each group appends its
// PyMethodDef entries; module.cpp collects them once, in this order.
#pragma once

#include <Python.h>

#include <vector>

namespace kestrine::py {

// Every entry point is a METH_FASTCALL | METH_KEYWORDS function of this shape.
using FastFunction = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames);

// The table entry of an entry point. `doc` starts with its text signature line and "--".
inline PyMethodDef method_def(const char* name, FastFunction function, const char* doc) {
  return PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function)),
                     METH_FASTCALL | METH_KEYWORDS, doc};
}

void add_scene_type(PyObject* module);  // throws PythonErrorSet
// Rect, AxesLayout and Layout, in that order.
void add_layout_types(PyObject* module);  // throws PythonErrorSet

void add_color_functions(std::vector<PyMethodDef>& table);
void add_colormap_functions(std::vector<PyMethodDef>& table);
void add_numerics_functions(std::vector<PyMethodDef>& table);
void add_layout_functions(std::vector<PyMethodDef>& table);

}  // namespace kestrine::py
