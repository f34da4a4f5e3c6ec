// Scene methods that shape the tree directly: add_path, add_paths, begin_group, end_group.
#include "core/scene.h"
#include "py/args.h"
#include "py/functions.h"
#include "py/guard.h"
#include "py/results.h"
#include "py/scene_object.h"
#include "py/strict.h"

namespace kestrine::py {
namespace {

// The options add_path and add_paths share, read in parameter order from `first`:
// stroke_color, stroke_width, the fill (read by read_fill), close, dash, cap, join, fill_rule.
template <class ReadFill>
auto read_path_options(const Arguments& a, size_t first, ReadFill&& read_fill) {
  using Fill = decltype(read_fill(first));
  // Fill is whatever read_fill returns: a single optional colour for add_path and optional
  // per-path colours for add_paths. This lets both methods share the rest of the parsing.
  struct Options {
    std::optional<core::StrokeStyle> stroke;
    Fill fill;
    bool close;
    bool even_odd;
  } options;
  // Parameters are read in signature order from first. Moving a parameter in either signature
  // means changing these offsets.
  auto stroke_color = a.optional_color(first);
  double stroke_width = a.f64(first + 1, 1.0);
  options.fill = read_fill(first + 2);
  options.close = a.boolean(first + 3, false);
  auto dash = a.optional_f32_list(first + 4);
  auto cap = a.string(first + 5, "butt");
  // Each style name is checked right after it is read and before it is parsed. The parse functions
  // therefore only ever see names that have passed the check for that parameter.
  check_cap(a, first + 5, cap);
  auto join = a.string(first + 6, "round");
  check_join(a, first + 6, join);
  auto fill_rule = a.string(first + 7, "nonzero");
  check_fill_rule(a, first + 7, fill_rule);
  // The fill rule is parsed whether or not a stroke or fill is given, because it belongs to the
  // path node rather than to the stroke.
  options.even_odd = core::parse_even_odd(fill_rule);
  // Without a stroke colour the width, dash, cap and join describe nothing.
  if (stroke_color) {
    // The dash list is moved into core::stored_dash. Width, cap and join are kept only inside this
    // optional stroke, so they are dropped when there is no stroke colour.
    options.stroke = core::StrokeStyle{*stroke_color, stroke_width,
                                       core::stored_dash(std::move(dash)), core::parse_cap(cap),
                                       core::parse_join(join)};
  }
  return options;
}

constexpr Signature kAddPath = scene_method(
    "add_path($self, points, stroke_color=None, stroke_width=1.0, fill_color=None, close=False, "
    "dash=None, cap=\"butt\", join=\"round\", fill_rule=\"nonzero\")\n--\n\n"
    "Append a path through the (x, y) points, optionally closed, filled and stroked.\n\n"
    "points may also be an (n, 2) float64 array, copied in one piece. Unknown cap, join and "
    "fill-rule names fall back to butt, round and nonzero. A dash list is used only with two or "
    "more entries.");

PyObject* add_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kAddPath, args, nargs, kwnames);
    // The exclusive borrow is taken before the points are read, and it is held until the node is
    // pushed. While it is held, exports, which take shared borrows, cannot read the scene halfway
    // through a change.
    ExclusiveBorrow borrow(as_scene(self));
    auto points = a.points(0);
    auto options = read_path_options(a, 1, [&](size_t i) { return a.optional_color(i); });

    core::PathNode node;
    // The path goes through the points in order, and close adds the closing segment.
    node.path = core::polyline_path(points, options.close);
    node.stroke = std::move(options.stroke);
    node.fill = options.fill;
    node.even_odd = options.even_odd;
    // The node goes at the end of the scene, inside the innermost group left open by begin_group,
    // if there is one.
    borrow.scene().push_node(core::Node{std::move(node)});
    return none().release();
  });
}

constexpr Signature kAddPaths = scene_method(
    "add_paths($self, points, offsets, stroke_color=None, stroke_width=1.0, fill_colors=None, "
    "close=False, dash=None, cap=\"butt\", join=\"round\", fill_rule=\"nonzero\")\n--\n\n"
    "Append many paths at once: path k runs through points[offsets[k]:offsets[k + 1]], drawn "
    "exactly as add_path draws it alone.\n\n"
    "points is an (n, 2) float64 array (or a sequence of (x, y) tuples); offsets starts at 0, "
    "never decreases and ends at n, one entry more than there are paths. fill_colors holds one "
    "colour per path or one for all, as an (m, 4) or (m, 3) uint8 array or (r, g, b, a) tuples; "
    "without it nothing is filled. The stroke options apply to every path.");

PyObject* add_paths(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kAddPaths, args, nargs, kwnames);
    ExclusiveBorrow borrow(as_scene(self));
    auto points = a.points(0);
    auto offsets = a.u64_data(1);
    // Here the fill reader accepts one colour per path or one colour for all. Checking that count
    // against the number of paths is left to core::polyline_nodes.
    auto options = read_path_options(a, 2, [&](size_t i) { return a.optional_colors(i); });

    // Every node is built before the first is appended, so a refusal leaves the scene unchanged.
    for (core::PathNode& node : core::polyline_nodes(points, offsets, options.fill,
                                                     options.stroke, options.close,
                                                     options.even_odd)) {
      borrow.scene().push_node(core::Node{std::move(node)});
    }
    return none().release();
  });
}

constexpr Signature kBeginGroup = scene_method(
    "begin_group($self, a, b, c, d, e, f, clip=None, opacity=1.0, clip_circle=None)\n--\n\n"
    "Open a group with the transform (a, b, c, d, e, f), an optional clip rectangle (x, y, w, h) "
    "or clip circle (cx, cy, r), and a group opacity.\n\n"
    "Marks added until the matching end_group() belong to the group; a group that is never ended "
    "is not drawn.");

PyObject* begin_group(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kBeginGroup, args, nargs, kwnames);
    ExclusiveBorrow borrow(as_scene(self));
    core::Affine transform;
    // The six coefficients a to f come from parameters 0 to 5 and are stored in the Affine by
    // index in that order.
    for (size_t k = 0; k < 6; ++k) transform[k] = a.f64(k);
    auto clip_rect = a.optional_f64_tuple(6, 4);
    float opacity = a.f32(7, 1.0f);
    auto clip_circle = a.optional_f64_tuple(8, 3);

    std::optional<core::ClipPath> clip;
    // The circle is tested first, so it wins when both clip forms are given. For example, clip=(0,
    // 0, 10, 10) with clip_circle=(5, 5, 2) clips to the circle, and the rectangle is ignored.
    if (clip_circle) {
      const auto& c = *clip_circle;
      clip = core::ClipPath{core::circle_path(c[0], c[1], c[2]), false};
    } else if (clip_rect) {
      const auto& r = *clip_rect;
      clip = core::ClipPath{core::rect_path(r[0], r[1], r[2], r[3]), false};
    }
    // The clip, transform and opacity are fixed when the group opens. Nodes pushed afterwards
    // belong to it until end_group.
    borrow.scene().begin_group(std::move(clip), transform, opacity);
    return none().release();
  });
}

constexpr Signature kEndGroup = scene_method(
    "end_group($self)\n--\n\n"
    "Close the innermost open group. Does nothing when no group is open.");

PyObject* end_group(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kEndGroup, args, nargs, kwnames);
    ExclusiveBorrow borrow(as_scene(self));
    // The scene decides what closing means when no group is open. The binding passes the call on
    // without checking.
    borrow.scene().end_group();
    return none().release();
  });
}

}  // namespace

// Registers the four tree-building methods in the order they appear above.
void add_scene_build_methods(std::vector<PyMethodDef>& table) {
  table.push_back(method_def(kAddPath, add_path));
  table.push_back(method_def(kAddPaths, add_paths));
  table.push_back(method_def(kBeginGroup, begin_group));
  table.push_back(method_def(kEndGroup, end_group));
}

}  // namespace kestrine::py
