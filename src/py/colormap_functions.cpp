// The colormap and palette registry: colormap_table, list_colormaps, categorical_palette,
// list_palettes. Lookups that miss give None (or an empty list), never an error.
#include "color/registry.h"
#include "py/args.h"
#include "py/functions.h"
#include "py/guard.h"
#include "py/results.h"

namespace kestrine::py {
namespace {

// An empty optional is how the registry reports an unknown name. It becomes Python None rather
// than an exception, so callers test the result against None.
Ref optional_rgb_list(const std::optional<std::vector<color::Rgb8>>& colors) {
  return colors ? new_rgb_list(*colors) : none();
}

// Builds str_list's argument from the iterator range of the registry's string views. An empty
// vector gives an empty Python list.
Ref name_list(const std::vector<std::string_view>& names) {
  return str_list({names.begin(), names.end()});
}

// The docstring up to the "--" marker is the text signature CPython reads for introspection, and
// method_def takes the function's name from it. Renaming the function therefore means editing this
// string.
constexpr Signature kColormapTable{
    "colormap_table(name)\n--\n\n"
    "The registered colormap of that name as a list of 256 (r, g, b) tuples, entry 0 for the low "
    "end, or None if no such colormap is registered.\n\n"
    "A name that is not registered but ends in \"_r\" gives the reversed table of the name without "
    "the suffix. Names match exactly, case included."};

// Every entry point here has the same shape. The body runs inside guarded, Arguments parses the
// fastcall arguments against the signature, and release() hands the new reference to the
// interpreter.
PyObject* colormap_table(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kColormapTable, args, nargs, kwnames);
    auto name = a.string(0);
    return optional_rgb_list(color::colormap_table(name)).release();
  });
}

constexpr Signature kListColormaps{
    "list_colormaps(category=None)\n--\n\n"
    "The registered colormap names in ascending byte order: all of them, or those of one category "
    "(\"perceptually_uniform\", \"sequential\", \"diverging\", \"cyclic\" or "
    "\"miscellaneous\").\n\n"
    "A category name that is none of these gives an empty list."};

PyObject* list_colormaps(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kListColormaps, args, nargs, kwnames);
    auto category_name = a.optional_string(0);
    // With no category, every registered name is listed.
    if (!category_name) return name_list(color::list_colormaps()).release();
    auto category = color::colormap_category_from_name(*category_name);
    // An unrecognised category name is not an error: it takes this branch and returns an empty
    // list.
    if (!category) return name_list({}).release();
    return name_list(color::list_colormaps(*category)).release();
  });
}

constexpr Signature kCategoricalPalette{
    "categorical_palette(name)\n--\n\n"
    "The colours of the named categorical palette as a list of (r, g, b) tuples in palette order, "
    "or None if no such palette is registered."};

PyObject* categorical_palette(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kCategoricalPalette, args, nargs, kwnames);
    auto name = a.string(0);
    return optional_rgb_list(color::categorical_palette(name)).release();
  });
}

constexpr Signature kListPalettes{
    "list_palettes()\n--\n\n"
    "The registered palette names in ascending byte order."};

PyObject* list_palettes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kListPalettes, args, nargs, kwnames);
    // Arguments is still built from the signature even though nothing is read from it.
    return name_list(color::list_palettes()).release();
  });
}

}  // namespace

// Adds the four colormap and palette entries in this order. Each entry keeps pointers into a
// constexpr Signature of static storage, so the entries stay valid for as long as the interpreter
// holds them.
void add_colormap_functions(std::vector<PyMethodDef>& table) {
  table.push_back(method_def(kColormapTable, colormap_table));
  table.push_back(method_def(kListColormaps, list_colormaps));
  table.push_back(method_def(kCategoricalPalette, categorical_palette));
  table.push_back(method_def(kListPalettes, list_palettes));
}

}  // namespace kestrine::py
