// The Python Scene object and its borrow flag (borrow.h): adding methods take it exclusively,
// reading methods and exports take it shared, so a render that runs for seconds never makes an
// append in another thread wait.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/scene.h"
#include "py/args.h"
#include "py/borrow.h"

namespace kestrine::py {

struct SceneObject {
  PyObject_HEAD
  core::Scene* scene;
  std::atomic<int64_t> borrow;
};

// The Scene type of the module, or NULL before the module was executed.
PyTypeObject* scene_type();

// A new instance of `type` (the Scene type) that owns `scene`, its borrow free.
Ref new_scene_object(PyTypeObject* type, core::Scene scene);

// The `self` of a Scene method.
inline SceneObject* as_scene(PyObject* self) { return reinterpret_cast<SceneObject*>(self); }

// The colour of text and math when the caller gives none.
inline constexpr core::Color kOpaqueBlack{0, 0, 0, 255};

// The signature of a Scene method, from its docstring "name($self, ...)\n--\n\n...".
consteval Signature scene_method(const char* doc) { return Signature("Scene", doc); }

// The arguments of the two methods that add a label, add_text and add_math, whose parameters
// are x, y, text, size, color and font, converted in that order.
struct LabelArguments {
  double x;
  double y;
  std::string text;
  float size;
  core::Color color;
  std::string font;
};
LabelArguments label_arguments(Arguments& a);

// Exclusive borrow for the adding methods; throws PythonErrorSet "Already borrowed".
class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(SceneObject* self) : flag_(self->borrow), self_(self) {}
  core::Scene& scene() { return *self_->scene; }

 private:
  ExclusiveFlag flag_;
  SceneObject* self_;
};

// Shared borrow for reading methods and exports; a conflict throws as SharedFlag does.
class SharedBorrow {
 public:
  explicit SharedBorrow(SceneObject* self,
                        BorrowConflict conflict = BorrowConflict::runtime_error)
      : flag_(self->borrow, conflict), self_(self) {}
  const core::Scene& scene() const { return *self_->scene; }

 private:
  SharedFlag flag_;
  SceneObject* self_;
};

// Method groups of Scene, by the file that defines them.
void add_scene_build_methods(std::vector<PyMethodDef>& table);
void add_scene_marks_methods(std::vector<PyMethodDef>& table);
void add_scene_image_methods(std::vector<PyMethodDef>& table);
void add_scene_export_methods(std::vector<PyMethodDef>& table);
void add_scene_text_methods(std::vector<PyMethodDef>& table);
void add_scene_math_methods(std::vector<PyMethodDef>& table);
// to_svg and to_pdf, last in the reference order.
void add_scene_vector_export_methods(std::vector<PyMethodDef>& table);
// __reduce__, __setstate__, __copy__ and __deepcopy__.
void add_scene_pickle_methods(std::vector<PyMethodDef>& table);

}  // namespace kestrine::py
