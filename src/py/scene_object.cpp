/*
 * Defines the Scene Python type. scene_new matches Scene(width, height) and wraps a new
 * core::Scene through new_scene_object, which owns the scene by pointer and starts the borrow
 * counter at zero. scene_dealloc deletes that scene and frees the object. add_scene_type builds
 * the type from a spec whose method table gathers every method group and ends in a null entry, and
 * label_arguments is the shared reader of label parameters.
 */
#include "py/scene_object.h"

#include <new>
#include <utility>

#include "py/functions.h"
#include "py/guard.h"
#include "py/strict.h"
#include "util/errors.h"

namespace kestrine::py {
namespace {

std::atomic<PyTypeObject*> the_scene_type{nullptr};

// The class's docstring, whose text signature is that of its constructor.
constexpr Signature kSceneNew{"Scene(width, height)\n--\n\nA scene under construction."};

PyObject* scene_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    // The tuple and dict of tp_new are put in vectorcall form, so the constructor is matched by
    // the same Arguments code as the methods.
    const FastcallForm call(args, kwargs);
    Arguments arguments(kSceneNew, call.args(), call.nargs(), call.kwnames());
    double width = arguments.f64(0);
    double height = arguments.f64(1);
    return new_scene_object(type, core::Scene(width, height)).release();
  });
}

void scene_dealloc(PyObject* object) {
  auto* self = reinterpret_cast<SceneObject*>(object);
  PyTypeObject* type = Py_TYPE(object);
  // The scene is deleted before the memory holding its pointer is freed. The type reference is
  // dropped last, since each instance of a heap type holds one.
  delete self->scene;
  type->tp_free(object);
  Py_DECREF(type);
}

std::vector<PyMethodDef> build_method_table() {
  std::vector<PyMethodDef> table;
  add_scene_build_methods(table);
  add_scene_marks_methods(table);
  add_scene_image_methods(table);
  add_scene_export_methods(table);
  add_scene_text_methods(table);
  add_scene_math_methods(table);
  add_scene_vector_export_methods(table);
  add_scene_pickle_methods(table);
  // The all-null entry ends the table for CPython.
  table.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  return table;
}

}  // namespace

PyTypeObject* scene_type() { return the_scene_type.load(); }

Ref new_scene_object(PyTypeObject* type, core::Scene scene) {
  Ref object(type->tp_alloc(type, 0));
  auto* self = reinterpret_cast<SceneObject*>(object.get());
  self->scene = new core::Scene(std::move(scene));
  // tp_alloc hands back raw memory with no C++ object in it, so the atomic counter is constructed
  // in place, free at 0.
  new (&self->borrow) std::atomic<int64_t>(0);
  return object;
}

void add_scene_type(PyObject* module) {
  add_kept_type(module, "Scene", the_scene_type, [module] {
    // This vector is static, so the table that Py_tp_methods points into outlives the type.
    static std::vector<PyMethodDef> methods = build_method_table();
    static PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(kSceneNew.doc())},
        {Py_tp_new, reinterpret_cast<void*>(scene_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(scene_dealloc)},
        {Py_tp_methods, methods.data()},
        {0, nullptr},
    };
    static PyType_Spec type_spec = {
        "_kestrine_core.Scene",
        sizeof(SceneObject),
        0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
        slots,
    };
    return Ref(PyType_FromModuleAndSpec(module, &type_spec, nullptr));
  });
}

LabelArguments label_arguments(Arguments& a) {
  LabelArguments label;
  label.x = a.f64(0);
  label.y = a.f64(1);
  label.text = a.string(2);
  label.size = a.f32(3);
  // color, parameter 4, defaults to opaque black; the font is checked after it is read.
  label.color = a.color(4, kOpaqueBlack);
  label.font = a.string(5, "body");
  check_font(a, 5, label.font);
  return label;
}

}  // namespace kestrine::py
