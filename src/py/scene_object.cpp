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
    // tp_new receives a tuple and a dict; turn them into the fastcall form the matcher reads.
    std::vector<PyObject*> vector;
    Py_ssize_t positional = PyTuple_GET_SIZE(args);
    for (Py_ssize_t k = 0; k < positional; ++k) vector.push_back(PyTuple_GET_ITEM(args, k));
    Ref names;
    if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) {
      names = Ref(PyTuple_New(PyDict_GET_SIZE(kwargs)));
      Py_ssize_t pos = 0, k = 0;
      PyObject *key, *value;
      while (PyDict_Next(kwargs, &pos, &key, &value)) {
        PyTuple_SET_ITEM(names.get(), k++, Py_NewRef(key));
        vector.push_back(value);
      }
    }
    Arguments arguments(kSceneNew, vector.data(), positional, names.get());
    double width = arguments.f64(0);
    double height = arguments.f64(1);
    return new_scene_object(type, core::Scene(width, height)).release();
  });
}

void scene_dealloc(PyObject* object) {
  auto* self = reinterpret_cast<SceneObject*>(object);
  PyTypeObject* type = Py_TYPE(object);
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
  table.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  return table;
}

}  // namespace

PyTypeObject* scene_type() { return the_scene_type.load(); }

Ref new_scene_object(PyTypeObject* type, core::Scene scene) {
  Ref object(type->tp_alloc(type, 0));
  auto* self = reinterpret_cast<SceneObject*>(object.get());
  self->scene = new core::Scene(std::move(scene));
  new (&self->borrow) std::atomic<int64_t>(0);
  return object;
}

void add_scene_type(PyObject* module) {
  add_kept_type(module, "Scene", the_scene_type, [module] {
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
  label.color = a.color(4, kOpaqueBlack);
  label.font = a.string(5, "body");
  check_font(a, 5, label.font);
  return label;
}

}  // namespace kestrine::py
