// Module definition: multi-phase initialisation whose execution step adds the classes and then
// the functions. The module declares that it does not need the interpreter lock: every shared
// structure below it guards itself.
#include <Python.h>

#include <array>
#include <string_view>
#include <vector>

#include "py/functions.h"
#include "py/guard.h"
#include "py/strict.h"
#include "util/errors.h"

namespace kestrine::py {
namespace {

// The order in which the module lists its functions: by subsystem, and within one the order in
// which a reader meets them (conversions before lookups, ranges before ticks before binning).
// The files that define them group them by library, which interleaves differently (the colormap
// registry falls inside the colour functions, nice_ticks inside the numerics), so this list is the
// one place the order is written rather than a consequence of the order of registration. Its
// length follows from its names, and in_listed_order refuses a function the list leaves out.
constexpr auto kFunctionOrder = std::to_array<std::string_view>({
    "scenes_to_gif", "scenes_to_apng",
    "set_sans_serif", "get_sans_serif", "resolved_font_name", "resolved_font_variants",
    "body_font_bytes", "set_mathtext_fontset", "get_mathtext_fontset",
    "set_strict", "get_strict",
    "srgb_to_linear", "linear_to_srgb", "srgb_to_xyz", "xyz_to_srgb", "srgb_to_lab",
    "lab_to_srgb", "srgb_to_oklab", "oklab_to_srgb", "srgb_to_oklch", "oklch_to_srgb",
    "srgb_to_cam16ucs", "cam16ucs_to_srgb", "cam16ucs_distance", "simulate_cvd",
    "colormap_table", "list_colormaps", "categorical_palette", "list_palettes",
    "colormap_table_from_stops", "colormap_rgba_lut", "map_colors", "map_colors_bytes",
    "perceptual_uniformity", "cvd_safety_ratio",
    "data_range", "positive_range", "paired_range", "offset_range",
    "nice_ticks",
    "histogram", "hist2d", "hexbin", "gaussian_kde",
    "aggregate_points", "aggregate_lines", "shade_grid",
    "contour_lines", "contourf_image",
    "project3d", "cube_screen_bbox",
    "solve_layout",
});

// `functions` in kFunctionOrder, closed by the table's end marker.
std::vector<PyMethodDef> in_listed_order(const std::vector<PyMethodDef>& functions) {
  std::vector<PyMethodDef> table;
  for (std::string_view name : kFunctionOrder) {
    for (const PyMethodDef& function : functions) {
      if (name == function.ml_name) table.push_back(function);
    }
  }
  if (table.size() != functions.size()) throw Panic("a module function is missing from its order");
  table.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  return table;
}

std::vector<PyMethodDef> build_function_table() {
  std::vector<PyMethodDef> functions;
  add_animation_functions(functions);
  add_font_functions(functions);
  add_strict_functions(functions);
  add_color_functions(functions);
  add_colormap_functions(functions);
  add_numerics_functions(functions);
  add_aggregate_functions(functions);
  add_layout_functions(functions);
  return in_listed_order(functions);
}

int exec_module(PyObject* module) {
  if (!init_panic_exception()) return -1;
  init_strict_mode();
  PyObject* done = guarded([&] {
    add_scene_type(module);
    add_layout_types(module);
    add_grid_type(module);
    // Built once: the interpreter keeps pointers into the table for the life of the process.
    static std::vector<PyMethodDef> table = build_function_table();
    if (PyModule_AddFunctions(module, table.data()) < 0) throw PythonErrorSet{};
    if (PyModule_AddStringConstant(module, "__version__", KESTRINE_VERSION) < 0) {
      throw PythonErrorSet{};
    }
    // Last, after the classes and functions: exposed so that callers (and tests) can name
    // what they must never see.
    if (PyModule_AddObjectRef(module, "PanicException", panic_exception_type()) < 0) {
      throw PythonErrorSet{};
    }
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
