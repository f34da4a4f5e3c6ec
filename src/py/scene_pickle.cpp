// Scene methods that pickle and copy a scene. A pickle carries the scene form of
// core/scene_form.h: it moves a scene between processes of one version of the module and is
// not an archive. Copies share the nodes' immutable buffers instead of going through the form.
#include <memory>
#include <utility>

#include "core/scene_form.h"
#include "py/args.h"
#include "py/functions.h"
#include "py/guard.h"
#include "py/results.h"
#include "py/scene_object.h"
#include "text/face.h"

namespace kestrine::py {
namespace {

constexpr Signature kReduce = scene_method(
    "__reduce__($self)\n--\n\n"
    "Return (Scene, (width, height), state) for pickle, state being the bytes of the whole scene: "
    "the drawn tree, the groups still open and each font file once.\n\n"
    "The state moves a scene between processes of the same version of this module; it is not an "
    "archive format, and another version refuses it with ValueError. Raises RuntimeError while the "
    "scene is being added to.");

// (Scene, (width, height), state): unpickling calls Scene(width, height), then __setstate__.
PyObject* reduce(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kReduce, args, nargs, kwnames);
    SharedBorrow borrow(as_scene(self));
    const core::Scene& scene = borrow.scene();
    std::vector<uint8_t> form = detached([&] { return core::write_scene_form(scene); });
    Ref state = new_bytes(form);
    return Ref(Py_BuildValue("O(dd)O", reinterpret_cast<PyObject*>(Py_TYPE(self)), scene.width(),
                             scene.height(), state.get()))
        .release();
  });
}

bool face_opens(const core::FontData& font) { return text::open_face(font) != nullptr; }

constexpr Signature kSetstate = scene_method(
    "__setstate__($self, state)\n--\n\n"
    "Replace the scene with the one that state, from __reduce__, describes.\n\n"
    "Raises ValueError, naming the byte where reading stopped, when state is truncated, corrupt or "
    "written by a different version of this module.");

PyObject* setstate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kSetstate, args, nargs, kwnames);
    ExclusiveBorrow borrow(as_scene(self));
    std::vector<uint8_t> form = a.byte_buffer(0);
    auto scene = std::make_unique<core::Scene>(
        detached([&] { return core::read_scene_form(form, face_opens); }));
    // The exclusive borrow keeps every other reader away while the tree is replaced.
    std::unique_ptr<core::Scene> old(std::exchange(as_scene(self)->scene, scene.release()));
    Py_RETURN_NONE;
  });
}

PyObject* copy_scene(PyObject* self) {
  SharedBorrow borrow(as_scene(self));
  return new_scene_object(Py_TYPE(self), borrow.scene()).release();
}

constexpr Signature kCopy = scene_method(
    "__copy__($self)\n--\n\n"
    "A new scene with the same marks and open groups, sharing their immutable pixel and font "
    "buffers.");

PyObject* copy(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kCopy, args, nargs, kwnames);
    return copy_scene(self);
  });
}

constexpr Signature kDeepcopy = scene_method(
    "__deepcopy__($self, memo)\n--\n\n"
    "The same as __copy__: the buffers a copy shares are immutable.");

PyObject* deepcopy(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kDeepcopy, args, nargs, kwnames);
    return copy_scene(self);
  });
}

}  // namespace

void add_scene_pickle_methods(std::vector<PyMethodDef>& table) {
  table.push_back(method_def(kReduce, reduce));
  table.push_back(method_def(kSetstate, setstate));
  table.push_back(method_def(kCopy, copy));
  table.push_back(method_def(kDeepcopy, deepcopy));
}

}  // namespace kestrine::py
