/*
 * Implements the Python Grid type: a block of aggregate cells whose reduction, width, height and
 * category count are fixed when it is made. new_grid allocates and clears the cells and fills the
 * shape and stride arrays that the buffer protocol hands out, so NumPy views the cells without a
 * copy. GridTarget turns either a Grid of matching layout or a suitable writable array into a cell
 * pointer, and holds the grid's borrow flag while that pointer is in use; merge relies on it for
 * both sides. Pickling stores the constructor arguments plus the raw cell bytes, and __setstate__
 * copies them back after checking the length.
 */
#include "py/grid_object.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "py/functions.h"
#include "py/guard.h"
#include "py/results.h"
#include "util/alloc_guard.h"
#include "util/errors.h"
#include "util/large_buffer.h"
#include "util/limits.h"

namespace kestrine::py {
namespace {

using numerics::GridLayout;
using numerics::Reduction;

// Holds the process's one Grid class, stored by add_grid_type through add_kept_type. Every type
// check here and new_grid read it.
std::atomic<PyTypeObject*> the_grid_type{nullptr};

// An unchecked cast: callers must already know that object is a Grid. to_grid is the checked form.
GridObject* as_grid(PyObject* object) { return reinterpret_cast<GridObject*>(object); }

// The buffer item format of a grid's cells: uint64 counts, float64 values, bool presence.
const char* item_code(Reduction reduction) {
  // Sum, mean, min and max all fall to "d" (float64). Only count ("Q", uint64) and any ("?", bool)
  // differ.
  switch (reduction) {
    case Reduction::count: return "Q";
    case Reduction::any: return "?";
    default: return "d";
  }
}

// "a 800 x 600 grid of counts in 3 categories", for the refusals.
std::string describe(const GridLayout& layout) {
  // For example, a mean layout of 10 by 5 gives "a 10 x 5 grid of means (sums and counts)". The
  // category clause is added only when the count is above 0.
  std::string text = "a " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                     " grid of ";
  switch (layout.reduction) {
    case Reduction::count: text += "counts"; break;
    case Reduction::sum: text += "sums"; break;
    case Reduction::mean: text += "means (sums and counts)"; break;
    case Reduction::min: text += "minima"; break;
    case Reduction::max: text += "maxima"; break;
    case Reduction::any: text += "presence flags"; break;
  }
  if (layout.categories > 0) text += " in " + std::to_string(layout.categories) + " categories";
  return text;
}

// All four fields must match. Two grids that differ only in category count do not merge.
bool same_layout(const GridLayout& a, const GridLayout& b) {
  return a.reduction == b.reduction && a.width == b.width && a.height == b.height &&
         a.categories == b.categories;
}

[[noreturn]] void value_error(const std::string& message) { throw ValueError(message); }

// The shape NumPy shows: (height, width), with the planes first when there are several.
int fill_shape(const GridLayout& layout, Py_ssize_t* shape, Py_ssize_t* strides) {
  const auto item = static_cast<Py_ssize_t>(layout.element_bytes());
  const auto width = static_cast<Py_ssize_t>(layout.width);
  const auto height = static_cast<Py_ssize_t>(layout.height);
  int ndim = 0;
  if (layout.planes() > 1) {
    shape[ndim] = static_cast<Py_ssize_t>(layout.planes());
    strides[ndim++] = width * height * item;
  }
  shape[ndim] = height;
  strides[ndim++] = width * item;
  shape[ndim] = width;
  strides[ndim++] = item;
  return ndim;
}

// The view points straight at the grid's cells and is always writable, so NumPy writes land in the
// grid. view->obj takes a reference, which keeps the grid and its cells alive while the view
// exists. Format, shape and strides are given only when the flags ask for them; shape and strides
// point at the arrays new_grid filled inside the object.
int grid_getbuffer(PyObject* object, Py_buffer* view, int flags) {
  auto* self = as_grid(object);
  const GridLayout& layout = self->layout;
  view->obj = Py_NewRef(object);
  view->buf = self->cells;
  view->len = static_cast<Py_ssize_t>(layout.bytes());
  view->readonly = 0;
  view->itemsize = static_cast<Py_ssize_t>(layout.element_bytes());
  view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>(item_code(layout.reduction)) : nullptr;
  // Must agree with fill_shape, which adds a plane dimension under the same condition.
  view->ndim = layout.planes() > 1 ? 3 : 2;
  view->shape = (flags & PyBUF_ND) ? self->shape : nullptr;
  view->strides = (flags & PyBUF_STRIDES) ? self->strides : nullptr;
  view->suboffsets = nullptr;
  view->internal = nullptr;
  return 0;
}

// Heap-type instances hold a reference to their type, so the type is decremented after the
// object's memory is freed. It is read first because the object is gone afterwards.
void grid_dealloc(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  FreeDeleter{}(as_grid(object)->cells);
  type->tp_free(object);
  Py_DECREF(type);
}

constexpr Signature kGridNew{
    "Grid(width, height, reduction=\"count\", category_count=0)\n--\n\n"
    "An empty grid of width x height cells for aggregate_points to accumulate into.\n\n"
    "numpy.asarray(grid) views its cells without a copy, shaped (height, width), or (planes, "
    "height, width) for counts by category (one plane each) and means (the sums, then the "
    "counts): uint64 counts, float64 sums, means and extremes (NaN where empty), bool presence. "
    "Grids pickle, and merge() combines two."};

// The constructor arrives in tuple-and-dict form. FastcallForm converts it, so the same Arguments
// parser handles Grid(...) as every other entry point. The layout is validated first and the
// memory check made before anything is allocated.
PyObject* grid_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    const FastcallForm call(args, kwargs);
    Arguments a(kGridNew, call.args(), call.nargs(), call.kwnames());
    const uint64_t width = a.u64(0);
    const uint64_t height = a.u64(1);
    const std::string reduction = a.string(2, "count");
    const uint64_t categories = a.u64(3, 0);
    const GridLayout layout = checked_layout("Grid", width, height, reduction, categories);
    check_grid_memory("Grid", layout, static_cast<double>(layout.bytes()));
    return new_grid(layout).release();
  });
}

// The getters return new Python objects built from the layout. No getset entry has a setter, so
// these attributes are read-only.
PyObject* grid_width(PyObject* self, void*) {
  return guarded([&] { return new_uint(as_grid(self)->layout.width).release(); });
}
PyObject* grid_height(PyObject* self, void*) {
  return guarded([&] { return new_uint(as_grid(self)->layout.height).release(); });
}
PyObject* grid_reduction(PyObject* self, void*) {
  return guarded([&] {
    return new_str(std::string(numerics::reduction_name(as_grid(self)->layout.reduction)))
        .release();
  });
}
PyObject* grid_categories(PyObject* self, void*) {
  return guarded([&] { return new_uint(as_grid(self)->layout.categories).release(); });
}

PyObject* grid_repr(PyObject* self) {
  return guarded([&] {
    return new_str(joined({"<Grid: ", describe(as_grid(self)->layout), ">"})).release();
  });
}

// The class name given with the signature qualifies the method for a type rather than the module.
constexpr Signature kMerge{Signature(
    "Grid", "merge($self, other)\n--\n\n"
            "Combine other (a Grid or an array laid out as this one) into this grid: counts and "
            "sums add, extremes keep the extreme, presence ors.")};

// The source is one of three things. It can be this grid itself, which is copied first; another
// Grid, whose layout must match and whose borrow flag is held shared; or anything else, which is
// read through GridTarget as an array. A null from after the branches marks the array case.
PyObject* grid_merge(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kMerge, args, nargs, kwnames);
    PyObject* other = a.object(0);
    const GridLayout layout = as_grid(self)->layout;
    // Merging a grid into itself reads what it writes: merge a copy.
    std::vector<std::byte> copy;
    const void* from = nullptr;
    std::optional<SharedFlag> reading;
    HeldBuffer view;
    if (other == self) {
      // The shared flag lasts only for the copy and ends with this block, before target is built
      // on the same grid below.
      const SharedFlag flag(as_grid(self)->borrow);
      const std::byte* cells = as_grid(self)->cells;
      copy.assign(cells, cells + layout.bytes());
      from = copy.data();
    } else if (PyObject_TypeCheck(other, the_grid_type.load())) {
      if (!same_layout(as_grid(other)->layout, layout)) {
        value_error("argument 'other': " + describe(as_grid(other)->layout) +
                    " does not merge into " + describe(layout));
      }
      // reading stays engaged until the lambda returns, so the other grid stays flagged for the
      // whole merge.
      reading.emplace(as_grid(other)->borrow);
      from = as_grid(other)->cells;
    }
    GridTarget target(self, layout, "self");
    if (from == nullptr) {
      // An array: read through the same checks as an `out` array, which it must match.
      const GridTarget source(other, layout, "other");
      detached([&] { numerics::merge_grid(layout, target.cells(), source.cells()); });
    } else {
      detached([&] { numerics::merge_grid(layout, target.cells(), from); });
    }
    return none().release();
  });
}

// Returns (type, constructor arguments, state). Unpickling calls Grid(width, height, reduction,
// category_count), which makes cleared cells, and then __setstate__ with the bytes.
constexpr Signature kReduce{Signature("Grid", "__reduce__($self)\n--\n\nPickle support.")};

PyObject* grid_reduce(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kReduce, args, nargs, kwnames);
    auto* grid = as_grid(self);
    // Held while the cells are copied into the bytes object.
    const SharedFlag flag(grid->borrow);
    const GridLayout& layout = grid->layout;
    Ref state = new_bytes(reinterpret_cast<const uint8_t*>(grid->cells), layout.bytes());
    Ref arguments = new_tuple(new_uint(layout.width), new_uint(layout.height),
                              new_str(std::string(numerics::reduction_name(layout.reduction))),
                              new_uint(layout.categories));
    return new_tuple(Ref(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(self)))),
                     std::move(arguments), std::move(state))
        .release();
  });
}

constexpr Signature kSetState{
    Signature("Grid", "__setstate__($self, state)\n--\n\nPickle support: the cells' bytes.")};

PyObject* grid_setstate(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kSetState, args, nargs, kwnames);
    // The state must be exactly layout.bytes() long. For example, a 2 x 2 count grid of uint64
    // cells needs 32 bytes, and 31 or 33 are refused before anything is written.
    const std::vector<uint8_t> state = a.byte_buffer(0);
    auto* grid = as_grid(self);
    if (state.size() != grid->layout.bytes()) {
      value_error("a pickled grid's state holds " + std::to_string(state.size()) +
                  " bytes, but " + describe(grid->layout) + " holds " +
                  std::to_string(grid->layout.bytes()));
    }
    // Exclusive, since the cells are overwritten.
    const ExclusiveFlag flag(grid->borrow);
    std::memcpy(grid->cells, state.data(), state.size());
    return none().release();
  });
}

}  // namespace

// The checks run in this order: a zero dimension, an unknown reduction name, categories with a
// reduction other than count, then the total cell count. The first failure raises ValueError.
GridLayout checked_layout(const char* callee, uint64_t width, uint64_t height,
                          const std::string& reduction, uint64_t categories) {
  if (width == 0 || height == 0) {
    value_error(joined({callee, " needs a grid of at least one cell; got width=",
                        std::to_string(width), ", height=", std::to_string(height)}));
  }
  const auto found = numerics::find_reduction(reduction);
  if (!found) {
    value_error(joined({"reduction must be one of 'count', 'sum', 'mean', 'min', 'max' and 'any'; "
                        "got '", reduction, "'"}));
  }
  if (categories > 0 && *found != Reduction::count) {
    value_error(joined({"counts by category take the count reduction, not '", reduction, "'"}));
  }
  // Mean keeps sums and counts in 2 planes. Count with categories keeps one plane per category,
  // and a category count of 0 still means 1 plane.
  const uint64_t planes = *found == Reduction::mean ? 2 : std::max<uint64_t>(categories, 1);
  // In floating point, so that no product can wrap before the checks refuse it.
  const double cells = static_cast<double>(width) * static_cast<double>(height) *
                       static_cast<double>(planes);
  if (cells > static_cast<double>(kMaxGridCells)) {
    value_error(joined({callee, " makes grids of at most ", std::to_string(kMaxGridCells),
                        " cells over all their planes; got ", std::to_string(width), " x ",
                        std::to_string(height), " x ", std::to_string(planes)}));
  }
  return GridLayout{*found, width, height, categories};
}

void check_grid_memory(const char* callee, const GridLayout& layout, double bytes) {
  // The size is passed as a double, matching the overflow-free arithmetic in checked_layout.
  check_available({callee, std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                               " cells",
                   "reduce width and height"},
                  bytes);
}

GridObject* to_grid(PyObject* object) {
  // PyObject_TypeCheck accepts subclasses too, but the type spec lacks Py_TPFLAGS_BASETYPE, so
  // only Grid instances pass.
  if (!PyObject_TypeCheck(object, the_grid_type.load())) raise_not_instance(object, "Grid");
  return as_grid(object);
}

Ref new_grid(const GridLayout& layout) {
  PyTypeObject* type = the_grid_type.load();
  // The order matters: the atomic is constructed, the layout set, the cells allocated, then shape
  // and strides filled from the layout, and the cells cleared last.
  Ref object(type->tp_alloc(type, 0));
  auto* self = as_grid(object.get());
  // tp_alloc gives raw memory, so the atomic borrow counter is constructed in place before it is
  // used.
  new (&self->borrow) std::atomic<int64_t>(0);
  self->layout = layout;
  self->cells = static_cast<std::byte*>(allocate_large(layout.bytes()));
  fill_shape(layout, self->shape, self->strides);
  // Clearing gives every cell the reduction's empty value; the Grid docstring gives NaN for
  // extremes.
  numerics::clear_grid(layout, self->cells);
  return object;
}

// A Grid must have exactly this layout, and its borrow flag is held in flag_ for the target's
// lifetime. Anything else must expose a writable buffer, which is kept in view_.
GridTarget::GridTarget(PyObject* out, const GridLayout& layout, std::string_view argument) {
  const std::string name(argument);
  if (PyObject_TypeCheck(out, the_grid_type.load())) {
    auto* grid = as_grid(out);
    if (!same_layout(grid->layout, layout)) {
      value_error("argument '" + name + "' is " + describe(grid->layout) + "; this call makes " +
                  describe(layout));
    }
    flag_.emplace(grid->borrow);
    cells_ = grid->cells;
    return;
  }
  view_ = writable_buffer(out);
  if (!view_) {
    Ref type_name(PyType_GetName(Py_TYPE(out)));
    PyErr_Format(PyExc_TypeError, "argument '%s': expected a Grid or a writable array, but got "
                 "'%U'", name.c_str(), type_name.get());
    throw PythonErrorSet{};
  }
  const Py_buffer& view = *view_;
  const auto code = native_item_code(view);
  const auto item = static_cast<Py_ssize_t>(layout.element_bytes());
  const bool counts = layout.reduction == Reduction::count;
  const bool flags = layout.reduction == Reduction::any;
  // Counts accept the "Q", "L" or "N" codes, but only with an 8-byte itemsize, so a 4-byte "L" is
  // refused. Presence accepts "?" or "B" of 1 byte, and every other reduction accepts only "d".
  const bool type_fits =
      code && view.itemsize == item &&
      (counts ? (*code == 'Q' || *code == 'L' || *code == 'N')
              : flags ? (*code == '?' || *code == 'B') : *code == 'd');
  if (!type_fits || !PyBuffer_IsContiguous(&view, 'C') ||
      reinterpret_cast<uintptr_t>(view.buf) % static_cast<uintptr_t>(item) != 0) {
    PyErr_Format(PyExc_TypeError,
                 "argument '%s': expected an aligned, C-contiguous array of %s in native byte "
                 "order for %s", name.c_str(),
                 counts ? "uint64" : flags ? "bool" : "float64", describe(layout).c_str());
    throw PythonErrorSet{};
  }
  Py_ssize_t shape[3];
  Py_ssize_t strides[3];
  const int ndim = fill_shape(layout, shape, strides);
  // Every dimension must match exactly. Strides are not compared, because C-contiguity was already
  // required above.
  bool shape_fits = view.ndim == ndim && view.shape != nullptr;
  for (int k = 0; shape_fits && k < ndim; ++k) shape_fits = view.shape[k] == shape[k];
  if (!shape_fits) {
    std::string expected = "(";
    // Builds the expected shape for the message, for example "(3, 4)" or "(2, 3, 4)".
    for (int k = 0; k < ndim; ++k) expected += (k > 0 ? ", " : "") + std::to_string(shape[k]);
    value_error("argument '" + name + "' is shaped " + shape_text(view) + ", but " +
                describe(layout) + " is shaped " + expected + ")");
  }
  cells_ = view.buf;
}

void add_grid_type(PyObject* module) {
  // The method, getset and slot arrays are static because the type built from the spec keeps
  // pointers into them. Without Py_TPFLAGS_BASETYPE the class cannot be subclassed, and it is
  // immutable.
  add_kept_type(module, "Grid", the_grid_type, [module] {
    static PyMethodDef methods[] = {
        method_def(kMerge, grid_merge),
        method_def(kReduce, grid_reduce),
        method_def(kSetState, grid_setstate),
        {nullptr, nullptr, 0, nullptr},
    };
    static PyGetSetDef getset[] = {
        {"width", grid_width, nullptr, "Cells across.", nullptr},
        {"height", grid_height, nullptr, "Cells down.", nullptr},
        {"reduction", grid_reduction, nullptr, "What the cells hold: count, sum, mean, min, max "
         "or any.", nullptr},
        {"category_count", grid_categories, nullptr, "The number of category planes of a count by "
         "category; 0 otherwise.", nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    static PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(kGridNew.doc())},
        {Py_tp_new, reinterpret_cast<void*>(grid_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(grid_dealloc)},
        {Py_tp_repr, reinterpret_cast<void*>(grid_repr)},
        {Py_tp_methods, methods},
        {Py_tp_getset, getset},
        {Py_bf_getbuffer, reinterpret_cast<void*>(grid_getbuffer)},
        {0, nullptr},
    };
    static PyType_Spec type_spec = {
        "_kestrine_core.Grid", sizeof(GridObject), 0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots,
    };
    return Ref(PyType_FromModuleAndSpec(module, &type_spec, nullptr));
  });
}

}  // namespace kestrine::py
