// The animation exports: a list of scenes to an animated GIF or APNG. Both borrow every scene of
// the list (shared, in list order, until they return), so other threads may still render those
// scenes meanwhile, and detach from the interpreter for rendering and encoding.
#include <deque>

#include "py/args.h"
#include "py/functions.h"
#include "py/guard.h"
#include "py/results.h"
#include "py/scene_object.h"
#include "render_raster/animation.h"

namespace kestrine::py {
namespace {

// Shared borrows of the scenes of a list, taken in list order and released together. A scene
// being added to in another thread ends the call with the panic exception.
class SceneListBorrow {
 public:
  explicit SceneListBorrow(const std::vector<Ref>& scenes) {
    scenes_.reserve(scenes.size());
    for (const Ref& object : scenes) {
      SharedBorrow& borrow = borrows_.emplace_back(reinterpret_cast<SceneObject*>(object.get()),
                                                   BorrowConflict::panic);
      scenes_.push_back(&borrow.scene());
    }
  }
  const std::vector<const core::Scene*>& scenes() const { return scenes_; }

 private:
  // A deque never moves its elements, which a borrow cannot survive.
  std::deque<SharedBorrow> borrows_;
  std::vector<const core::Scene*> scenes_;
};

constexpr Signature kScenesToGif{
    "scenes_to_gif(scenes, scale, delay_cs, infinite=True)\n--\n\n"
    "Encode a sequence of equally-sized [`Scene`]s as an animated GIF. `scale` =\n"
    "dpi/72 (device pixels per point); `delay_cs` = per-frame delay in\n"
    "centiseconds; `infinite` loops forever vs. plays once."};

PyObject* scenes_to_gif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kScenesToGif, args, nargs, kwnames);
    std::vector<Ref> scenes = a.sequence(0, to_scene);
    double scale = a.f64(1);
    uint16_t delay_cs = a.u16(2);
    bool infinite = a.boolean(3, true);
    SceneListBorrow borrow(scenes);
    std::vector<uint8_t> gif = detached(
        [&] { return raster::render_gif(borrow.scenes(), scale, delay_cs, infinite); });
    return new_bytes(gif).release();
  });
}

constexpr Signature kScenesToApng{
    "scenes_to_apng(scenes, dpi, delay_num, delay_den, infinite=True)\n--\n\n"
    "Encode a sequence of equally-sized [`Scene`]s as an animated PNG (full\n"
    "color, no palette quantization). `delay_num`/`delay_den` give the per-frame\n"
    "delay in seconds; `infinite` loops forever vs. plays once."};

PyObject* scenes_to_apng(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kScenesToApng, args, nargs, kwnames);
    std::vector<Ref> scenes = a.sequence(0, to_scene);
    double dpi = a.f64(1);
    uint16_t delay_num = a.u16(2);
    uint16_t delay_den = a.u16(3);
    bool infinite = a.boolean(4, true);
    SceneListBorrow borrow(scenes);
    std::vector<uint8_t> apng = detached([&] {
      return raster::render_apng(borrow.scenes(), dpi, delay_num, delay_den, infinite);
    });
    return new_bytes(apng).release();
  });
}

}  // namespace

void add_animation_functions(std::vector<PyMethodDef>& table) {
  table.push_back(method_def(kScenesToGif, scenes_to_gif));
  table.push_back(method_def(kScenesToApng, scenes_to_apng));
}

}  // namespace kestrine::py
