// The Python Scene object and its borrow flag.
//
// A scene is guarded by one atomic word instead of a mutex: adding methods take it exclusively
// (0 -> -1), reading methods and exports take it shared (+1 while not -1). A conflict fails at
// once with RuntimeError instead of blocking, so a render that runs for seconds never makes an
// append in another thread wait, and a deadlock between two scenes is impossible.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/scene.h"
#include "py/args.h"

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
  explicit ExclusiveBorrow(SceneObject* self);
  ~ExclusiveBorrow();
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  core::Scene& scene() { return *self_->scene; }

 private:
  SceneObject* self_;
};

// What a shared borrow that meets an exclusive one raises: RuntimeError for the reading methods;
// the panic exception for the animation exports, which borrow the scenes of their list.
enum class BorrowConflict { runtime_error, panic };

// Shared borrow for reading methods and exports; a conflict throws PythonErrorSet or
// kestrine::Panic (by `conflict`), both with the message "Already mutably borrowed".
class SharedBorrow {
 public:
  explicit SharedBorrow(SceneObject* self,
                        BorrowConflict conflict = BorrowConflict::runtime_error);
  ~SharedBorrow();
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  const core::Scene& scene() const { return *self_->scene; }

 private:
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
