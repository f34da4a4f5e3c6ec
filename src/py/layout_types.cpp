// The result classes of the layout solver.
//
// Rect, AxesLayout and Layout wrap plain native values that never change after creation, so
// any number of threads may read them without a lock. Python cannot construct them: instances
// come only from solve_layout. Every attribute read builds a fresh object (a new Rect, a new
// list of new AxesLayout objects), so whatever a caller does with one result never shows in
// another read.
#include "py/layout_types.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "py/functions.h"
#include "py/guard.h"
#include "py/results.h"
#include "util/number_format.h"

namespace kestrine::py {
namespace {

// Holds the Rect by value; new_rect copies it in after allocation.
struct RectObject {
  PyObject_HEAD
  layout::Rect rect;
};

struct AxesLayoutObject {
  PyObject_HEAD
  layout::AxesLayout axes;
};

// Holds the solved layout on the heap, owned by this object: new_layout_object sets it and
// layout_dealloc deletes it.
struct LayoutObject {
  PyObject_HEAD
  layout::Layout* layout;
};

// Process-wide, like the Scene type: the first module execution creates them.
std::atomic<PyTypeObject*> rect_type{nullptr};
// Set when add_layout_types adds the types to the module; allocate reads it, so instances can only
// be made after that.
std::atomic<PyTypeObject*> axes_layout_type{nullptr};
std::atomic<PyTypeObject*> layout_type{nullptr};

// A new, zero-filled instance of a type without a Python constructor.
Ref allocate(const std::atomic<PyTypeObject*>& type) {
  // tp_alloc gives back a zero-filled instance, so a LayoutObject starts with a null layout
  // pointer until new_layout_object sets it.
  PyTypeObject* created = type.load();
  return Ref(created->tp_alloc(created, 0));
}

Ref new_rect(const layout::Rect& rect) {
  Ref object = allocate(rect_type);
  reinterpret_cast<RectObject*>(object.get())->rect = rect;
  return object;
}

Ref new_axes_layout(const layout::AxesLayout& axes) {
  Ref object = allocate(axes_layout_type);
  reinterpret_cast<AxesLayoutObject*>(object.get())->axes = axes;
  return object;
}

// Casts without checking the type, so it must only be reached from Rect's own slots.
const layout::Rect& rect_of(PyObject* self) { return reinterpret_cast<RectObject*>(self)->rect; }

// --- Rect ------------------------------------------------------------------------------------

// Getset closures carry the index of the field they read.
void* closure(intptr_t index) { return reinterpret_cast<void*>(index); }

// These values are passed as getset closures, so they must stay in step with the closure(...)
// entries in rect_getset.
enum RectField : intptr_t { kX, kY, kW, kH, kX1, kY1 };

double rect_field(const layout::Rect& r, RectField field) {
  switch (field) {
    case kX: return r.x;
    case kY: return r.y;
    case kW: return r.w;
    case kH: return r.h;
    // Derived, not stored: a Rect with x=10 and w=30 reads x1 as 40.
    case kX1: return r.x + r.w;
    case kY1: return r.y + r.h;
  }
  // Reached only for a closure value outside the enum, which then reads as 0.
  return 0;
}

PyObject* rect_get(PyObject* self, void* index) {
  return guarded([&] {
    // Turns the closure pointer back into the field index that closure() encoded.
    auto field = static_cast<RectField>(reinterpret_cast<intptr_t>(index));
    return new_float(rect_field(rect_of(self), field)).release();
  });
}

// Two decimals; a NaN (which printf may sign) reads "NaN" as in tick labels.
std::string two_decimals(double value) {
  // For example, 1.5 is written "1.50".
  return std::isnan(value) ? "NaN" : fixed_decimals(value, 2);
}

// Shows only x, y, w and h; x1 and y1 follow from them.
PyObject* rect_repr(PyObject* self) {
  return guarded([&] {
    const layout::Rect& r = rect_of(self);
    std::string text = "Rect(x=" + two_decimals(r.x) + ", y=" + two_decimals(r.y) +
                       ", w=" + two_decimals(r.w) + ", h=" + two_decimals(r.h) + ")";
    return new_str(text).release();
  });
}

// All six attributes share rect_get and are told apart by their closure; a null setter makes each
// one read-only.
PyGetSetDef rect_getset[] = {
    {"x", rect_get, nullptr, "Left edge, in points.", closure(kX)},
    {"y", rect_get, nullptr, "Top edge, in points (y points down).", closure(kY)},
    {"w", rect_get, nullptr, "Width, in points.", closure(kW)},
    {"h", rect_get, nullptr, "Height, in points.", closure(kH)},
    {"x1", rect_get, nullptr, "Right edge, x + w.", closure(kX1)},
    {"y1", rect_get, nullptr, "Bottom edge, y + h.", closure(kY1)},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- AxesLayout ------------------------------------------------------------------------------

// The attributes of AxesLayout, in the order they are listed.
constexpr layout::Rect layout::AxesLayout::* kAxesRects[] = {
    &layout::AxesLayout::cell,   &layout::AxesLayout::plot,   &layout::AxesLayout::title,
    &layout::AxesLayout::xlabel, &layout::AxesLayout::ylabel, &layout::AxesLayout::x_tick,
    &layout::AxesLayout::y_tick, &layout::AxesLayout::cbar,
};

// The closure indexes kAxesRects, and each read copies the chosen member into a new Rect, so
// changing the returned Rect never alters this AxesLayout.
PyObject* axes_layout_get(PyObject* self, void* index) {
  return guarded([&] {
    const auto& axes = reinterpret_cast<AxesLayoutObject*>(self)->axes;
    return new_rect(axes.*kAxesRects[reinterpret_cast<intptr_t>(index)]).release();
  });
}

// Closures 0 to 7 must match the order of kAxesRects (cell through cbar); a mismatch would return
// a different band under this name.
PyGetSetDef axes_layout_getset[] = {
    {"cell", axes_layout_get, nullptr, "The grid cell (or block of cells) of the axes.",
     closure(0)},
    {"plot", axes_layout_get, nullptr, "The plot area inside the cell.", closure(1)},
    {"title", axes_layout_get, nullptr, "The title band at the top of the cell.", closure(2)},
    {"xlabel", axes_layout_get, nullptr, "The x-axis label band.", closure(3)},
    {"ylabel", axes_layout_get, nullptr, "The y-axis label band at the left of the cell.",
     closure(4)},
    {"x_tick", axes_layout_get, nullptr, "The x tick-label band below the plot.", closure(5)},
    {"y_tick", axes_layout_get, nullptr, "The y tick-label band left of the plot.",
     closure(6)},
    {"cbar", axes_layout_get, nullptr, "The colorbar band, vertical or horizontal.",
     closure(7)},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- Layout ----------------------------------------------------------------------------------

const layout::Layout& layout_of(PyObject* self) {
  // Dereferences without a null check, relying on every reachable instance having come from
  // new_layout_object.
  return *reinterpret_cast<LayoutObject*>(self)->layout;
}

// Builds a new list with a new AxesLayout copy for every element on each read, so two reads never
// share objects.
PyObject* layout_axes(PyObject* self, void*) {
  return guarded([&] {
    const auto& axes = layout_of(self).axes;
    return new_list(axes.size(), [&](size_t i) { return new_axes_layout(axes[i]); }).release();
  });
}

PyObject* layout_suptitle(PyObject* self, void*) {
  return guarded([&] { return new_rect(layout_of(self).suptitle).release(); });
}

PyObject* layout_legend(PyObject* self, void*) {
  return guarded([&] { return new_rect(layout_of(self).legend).release(); });
}

// The type is read before the object is freed because Py_TYPE cannot be used after tp_free, and
// instances of a heap type hold a reference to it, which is dropped last.
void layout_dealloc(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  // If the native Layout was never set because its allocation threw, the pointer is still null and
  // delete does nothing.
  delete reinterpret_cast<LayoutObject*>(object)->layout;
  type->tp_free(object);
  Py_DECREF(type);
}

// These getters each read one fixed band, so no closure is needed.
PyGetSetDef layout_getset[] = {
    {"axes", layout_axes, nullptr, "A list of AxesLayout, one per axes.", nullptr},
    {"suptitle", layout_suptitle, nullptr, "The figure title band.", nullptr},
    {"legend", layout_legend, nullptr, "The legend band at the right of the figure.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- Registration ----------------------------------------------------------------------------

// Read-only, not constructible from Python, and closed to new attributes.
constexpr unsigned long kResultFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION;

// Passes add_kept_type a factory that builds the heap type from `type_spec` bound to `module`,
// along with the atomic that keeps the type for the process.
void add_type(PyObject* module, const char* name, PyType_Spec& type_spec,
              std::atomic<PyTypeObject*>& kept) {
  add_kept_type(module, name, kept,
                [&] { return Ref(PyType_FromModuleAndSpec(module, &type_spec, nullptr)); });
}

}  // namespace

// Takes the Layout by value so that the caller's temporary can be moved onto the heap rather than
// copied.
Ref new_layout_object(layout::Layout layout) {
  Ref object = allocate(layout_type);
  // If this allocation throws, the Ref releases an object whose layout is still null, and
  // layout_dealloc then handles it without fault.
  reinterpret_cast<LayoutObject*>(object.get())->layout = new layout::Layout(std::move(layout));
  return object;
}

void add_layout_types(PyObject* module) {
  // The slot and spec arrays are static so that they exist beyond this call; the dotted spec names
  // make "_kestrine_core" each class's __module__ and the final part its __name__.
  static PyType_Slot rect_slots[] = {
      {Py_tp_doc, const_cast<char*>(
                      "An axis-aligned rectangle `(x, y, w, h)` returned by [`solve_layout`].")},
      {Py_tp_repr, reinterpret_cast<void*>(rect_repr)},
      {Py_tp_getset, rect_getset},
      {0, nullptr},
  };
  static PyType_Spec rect_spec = {"_kestrine_core.Rect", sizeof(RectObject), 0, kResultFlags,
                                  rect_slots};
  static PyType_Slot axes_layout_slots[] = {
      {Py_tp_doc, const_cast<char*>("Computed rectangles for one axes.")},
      {Py_tp_getset, axes_layout_getset},
      {0, nullptr},
  };
  static PyType_Spec axes_layout_spec = {"_kestrine_core.AxesLayout", sizeof(AxesLayoutObject),
                                         0, kResultFlags, axes_layout_slots};
  static PyType_Slot layout_slots[] = {
      {Py_tp_doc, const_cast<char*>("The full solved figure layout.")},
      {Py_tp_getset, layout_getset},
      {Py_tp_dealloc, reinterpret_cast<void*>(layout_dealloc)},
      {0, nullptr},
  };
  static PyType_Spec layout_spec = {"_kestrine_core.Layout", sizeof(LayoutObject), 0,
                                    kResultFlags, layout_slots};
  add_type(module, "Rect", rect_spec, rect_type);
  add_type(module, "AxesLayout", axes_layout_spec, axes_layout_type);
  add_type(module, "Layout", layout_spec, layout_type);
}

}  // namespace kestrine::py
