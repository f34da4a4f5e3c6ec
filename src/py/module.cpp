// Module definition: multi-phase initialisation whose execution step adds the classes and then
// the functions. The module declares that it does not need the interpreter lock: every shared
// structure below it guards itself.
#include <Python.h>

#include <vector>

#include "py/functions.h"
#include "py/guard.h"

namespace kestrine::py {
namespace {

std::vector<PyMethodDef> build_function_table() {
  std::vector<PyMethodDef> table;
  add_animation_functions(table);
  add_font_functions(table);
  add_color_functions(table);
  add_colormap_functions(table);
  add_numerics_functions(table);
  add_layout_functions(table);
  table.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  return table;
}

int exec_module(PyObject* module) {
  if (!init_panic_exception()) return -1;
  PyObject* done = guarded([&] {
    add_scene_type(module);
    add_layout_types(module);
    // Exposed so that callers (and tests) can name what they must never see.
    if (PyModule_AddObjectRef(module, "PanicException", panic_exception_type()) < 0) {
      throw PythonErrorSet{};
    }
    // Built once: the interpreter keeps pointers into the table for the life of the process.
    static std::vector<PyMethodDef> table = build_function_table();
    if (PyModule_AddFunctions(module, table.data()) < 0) throw PythonErrorSet{};
    return Py_None;  // borrowed: only tells success from failure
  });
  return done != nullptr ? 0 : -1;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    // The classes and the panic exception are process-wide, which other interpreters of the
    // process must not share.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_kestrine_core",
    nullptr,  // empty module docstring
    0,        // no per-module state
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace kestrine::py

PyMODINIT_FUNC PyInit__kestrine_core(void) {
  return PyModuleDef_Init(&kestrine::py::module_def);
}
