// Scene methods that shape the tree directly: add_path, begin_group, end_group.
#include "core/scene.h"
#include "py/args.h"
#include "py/functions.h"
#include "py/guard.h"
#include "py/results.h"
#include "py/scene_object.h"

namespace kestrine::py {
namespace {

PyObject* add_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature signature{"Scene.add_path",
                                         {"points", "stroke_color", "stroke_width", "fill_color",
                                          "close", "dash", "cap", "join", "fill_rule"},
                                         1};
    Arguments a(signature, args, nargs, kwnames);
    ExclusiveBorrow borrow(as_scene(self));
    auto points = a.sequence(0, to_point);
    auto stroke_color = a.optional_color(1);
    double stroke_width = a.f64(2, 1.0);
    auto fill_color = a.optional_color(3);
    bool close = a.boolean(4, false);
    auto dash = a.optional_f32_list(5);
    auto cap = a.string(6, "butt");
    auto join = a.string(7, "round");
    auto fill_rule = a.string(8, "nonzero");

    core::PathNode node;
    node.path = core::polyline_path(points, close);
    if (stroke_color) {
      node.stroke = core::StrokeStyle{*stroke_color, stroke_width,
                                      core::stored_dash(std::move(dash)), core::parse_cap(cap),
                                      core::parse_join(join)};
    }
    node.fill = fill_color;
    node.even_odd = core::parse_even_odd(fill_rule);
    borrow.scene().push_node(core::Node{std::move(node)});
    return none().release();
  });
}

PyObject* begin_group(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature signature{
        "Scene.begin_group", {"a", "b", "c", "d", "e", "f", "clip", "opacity", "clip_circle"}, 6};
    Arguments a(signature, args, nargs, kwnames);
    ExclusiveBorrow borrow(as_scene(self));
    core::Affine transform;
    for (size_t k = 0; k < 6; ++k) transform[k] = a.f64(k);
    auto clip_rect = a.optional_f64_tuple(6, 4);
    float opacity = a.f32(7, 1.0f);
    auto clip_circle = a.optional_f64_tuple(8, 3);

    std::optional<core::ClipPath> clip;
    if (clip_circle) {
      const auto& c = *clip_circle;
      clip = core::ClipPath{core::circle_path(c[0], c[1], c[2]), false};
    } else if (clip_rect) {
      const auto& r = *clip_rect;
      clip = core::ClipPath{core::rect_path(r[0], r[1], r[2], r[3]), false};
    }
    borrow.scene().begin_group(std::move(clip), transform, opacity);
    return none().release();
  });
}

PyObject* end_group(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature signature{"Scene.end_group", {}, 0};
    Arguments a(signature, args, nargs, kwnames);
    ExclusiveBorrow borrow(as_scene(self));
    borrow.scene().end_group();
    return none().release();
  });
}

}  // namespace

void add_scene_build_methods(std::vector<PyMethodDef>& table) {
  table.push_back(method_def("add_path", add_path,
                   "add_path($self, points, stroke_color=None, stroke_width=1.0, "
                   "fill_color=None, close=False, dash=None, cap=\"butt\", join=\"round\", "
                   "fill_rule=\"nonzero\")\n--\n\n"
                   "Append a path through the (x, y) points, optionally closed, filled and "
                   "stroked.\n\nUnknown cap, join and fill-rule names fall back to butt, round "
                   "and nonzero. A dash list is used only with two or more entries."));
  table.push_back(method_def("begin_group", begin_group,
                   "begin_group($self, a, b, c, d, e, f, clip=None, opacity=1.0, "
                   "clip_circle=None)\n--\n\n"
                   "Open a group with the transform (a, b, c, d, e, f), an optional clip "
                   "rectangle (x, y, w, h) or clip circle (cx, cy, r), and a group opacity.\n\n"
                   "Marks added until the matching end_group() belong to the group; a group "
                   "that is never ended is not drawn."));
  table.push_back(method_def("end_group", end_group,
                   "end_group($self)\n--\n\n"
                   "Close the innermost open group. Does nothing when no group is open."));
}

}  // namespace kestrine::py
