// Scene methods that export the scene.
#include "py/scene_object.h"

namespace kestrine::py {

void add_scene_export_methods(std::vector<PyMethodDef>&) {}

}  // namespace kestrine::py
