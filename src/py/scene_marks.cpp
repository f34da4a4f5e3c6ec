// Scene methods that map raw data arrays onto the page natively: lines, bands and scatter
// markers. Each reads its arrays in one copy where their layout allows and appends one node.
#include <array>
#include <string>
#include <vector>

#include "core/band.h"
#include "core/data_map.h"
#include "core/marker.h"
#include "core/polyline.h"
#include "py/args.h"
#include "py/functions.h"
#include "py/guard.h"
#include "py/results.h"
#include "py/scene_object.h"
#include "py/strict.h"

namespace kestrine::py {
namespace {

// The affine coefficients ax, bx, ay, by from four consecutive parameters, in order.
std::array<double, 4> read_affine(const Arguments& a, size_t first) {
  // With first = 2, as the line and marker methods pass, parameters 2 to 5 become ax, bx, ay and
  // by; add_band_xform passes 3.
  return {a.f64(first), a.f64(first + 1), a.f64(first + 2), a.f64(first + 3)};
}

// The data map from the affine coefficients and the x_scale, y_scale parameters at `scales`.
core::DataMap read_data_map(const Arguments& a, const std::array<double, 4>& affine,
                            size_t scales) {
  // x_scale is read at `scales` and y_scale at scales + 1, each defaulting to "linear" and checked
  // before ScaleFn::parse sees it. add_line_xform passes 13, so its scales are parameters 13 and
  // 14.
  const std::string x_name = a.string(scales, "linear");
  check_scale(a, scales, x_name);
  const std::string y_name = a.string(scales + 1, "linear");
  check_scale(a, scales + 1, y_name);
  // The affine array is unpacked in the order read_affine filled it: ax, bx, ay, by.
  return core::DataMap{core::ScaleFn::parse(x_name), core::ScaleFn::parse(y_name), affine[0],
                       affine[1], affine[2], affine[3]};
}

constexpr Signature kAddLineXform = scene_method(
    "add_line_xform($self, xs, ys, ax, bx, ay, by, stroke_color, stroke_width=1.0, dash=None, "
    "cap=\"round\", join=\"round\", simplify=True, simplify_threshold=0.1, x_scale=\"linear\", "
    "y_scale=\"linear\")\n--\n\n"
    "Append the data line through (xs[i], ys[i]) as one stroked path.\n\n"
    "Each value goes through its axis scale (linear, log, symlog, symlog:<threshold> or logit) and "
    "then to the page as ax * f(x) + bx, ay * f(y) + by. Points that cannot be plotted split the "
    "line. With simplify, each run is thinned to the points that leave a corridor "
    "simplify_threshold points wide.");

PyObject* add_line_xform(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  // Every parameter is converted and checked before the lengths are compared, so a bad later
  // parameter is reported ahead of a length mismatch.
  return guarded([&] {
    Arguments a(kAddLineXform, args, nargs, kwnames);
    ExclusiveBorrow borrow(as_scene(self));
    // xs and ys are views whose values() spans stay valid while these locals live, which covers
    // the line_xform call below.
    const F64Data xs = a.f64_view(0);
    const F64Data ys = a.f64_view(1);
    auto affine = read_affine(a, 2);
    core::Color stroke_color = a.color(6);
    double stroke_width = a.f64(7, 1.0);
    auto dash = a.optional_f32_list(8);
    auto cap = a.string(9, "round");
    // cap and join are only validated here; they are parsed into their enums when the stroke is
    // built.
    check_cap(a, 9, cap);
    auto join = a.string(10, "round");
    check_join(a, 10, join);
    // The simplify flag and the corridor width are parameters 11 and 12, defaulting to true and
    // 0.1 points.
    core::Simplify simplify{a.boolean(11, true), a.f64(12, 0.1)};
    core::DataMap map = read_data_map(a, affine, 13);
    // Parameter indices 0 and 1 name xs and ys in the mismatch report.
    check_same_length(a, 0, xs.values().size(), 1, ys.values().size());

    // The dash list, if given, is moved into the stroke.
    core::StrokeStyle stroke{stroke_color, stroke_width, core::stored_dash(std::move(dash)),
                             core::parse_cap(cap), core::parse_join(join)};
    borrow.scene().push_node(
        core::Node{core::line_xform(xs.values(), ys.values(), map, std::move(stroke), simplify)});
    return none().release();
  });
}

constexpr Signature kAddBandXform = scene_method(
    "add_band_xform($self, seq, lo, hi, ax, bx, ay, by, fill_color, swap_axes=False, "
    "x_scale=\"linear\", y_scale=\"linear\")\n--\n\n"
    "Append the filled region between lo and hi along seq.\n\n"
    "Points are (seq[i], lo[i]) and (seq[i], hi[i]), or with swap_axes (lo[i], seq[i]) and (hi[i], "
    "seq[i]), mapped as in add_line_xform. Points that cannot be plotted are left out; with fewer "
    "than two entries nothing is added.");

PyObject* add_band_xform(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kAddBandXform, args, nargs, kwnames);
    ExclusiveBorrow borrow(as_scene(self));
    // The band reads its three arrays with f64_data and hands them to band_xform as they are,
    // whereas the line and marker methods read views.
    auto seq = a.f64_data(0);
    auto lo = a.f64_data(1);
    auto hi = a.f64_data(2);
    auto affine = read_affine(a, 3);
    core::Color fill_color = a.color(7);
    bool swap_axes = a.boolean(8, false);
    core::DataMap map = read_data_map(a, affine, 9);
    // lo and hi are each compared with seq, so a mismatch names parameter 1 or 2 against parameter
    // 0.
    check_same_length(a, 0, seq.size(), 1, lo.size());
    check_same_length(a, 0, seq.size(), 2, hi.size());

    // band_xform gives no node for fewer than two entries, as the docstring says; in that case
    // nothing is appended and the method still returns None.
    if (auto node = core::band_xform(seq, lo, hi, map, fill_color, swap_axes)) {
      borrow.scene().push_node(core::Node{std::move(*node)});
    }
    return none().release();
  });
}

// The two marker methods share every parameter but the fill argument at index 8: the head
// before it and the tail after it.
struct MarkerHead {
  // Holding the F64Data views here keeps the spans from values() valid for as long as the head
  // lives.
  F64Data xs;
  F64Data ys;
  std::array<double, 4> affine;
  // The marker code, checked by check_marker right after it is read.
  std::string marker;
  double diameter;
};

// Parameters 0 to 7, in order (a braced list is evaluated in order).
MarkerHead read_marker_head(const Arguments& a) {
  // The braced list converts parameters 0 to 7 in order, so the first bad one is the one reported.
  // The marker code is checked only after all of them are read.
  MarkerHead head{a.f64_view(0), a.f64_view(1), read_affine(a, 2), a.string(6), a.f64(7)};
  check_marker(a, 6, head.marker);
  return head;
}

struct MarkerTail {
  // The edge colour may be absent, because parameter 9 accepts None; its width defaults to 1.0.
  core::MarkerEdge edge;
  // Built from the head's affine and the scale parameters 11 and 12.
  core::DataMap map;
};

// Parameters 9 to 12, in order.
MarkerTail read_marker_tail(const Arguments& a, const std::array<double, 4>& affine) {
  // tail is default-constructed and then filled field by field, in parameter order.
  MarkerTail tail;
  tail.edge.color = a.optional_color(9);
  tail.edge.width = a.f64(10, 1.0);
  tail.map = read_data_map(a, affine, 11);
  return tail;
}

constexpr Signature kAddMarkersXform = scene_method(
    "add_markers_xform($self, xs, ys, ax, bx, ay, by, marker, diameter, fill_color, "
    "edge_color=None, edge_width=1.0, x_scale=\"linear\", y_scale=\"linear\")\n--\n\n"
    "Append a scatter series of one marker shape at the points (xs[i], ys[i]).\n\n"
    "The marker codes s, ^, v, D, + and x select a square, triangles, a diamond, a plus and a "
    "cross; anything else is a circle of the given diameter in points. + and x are stroked with "
    "the edge colour (or the fill colour), at least 1 point wide. Points that cannot be plotted "
    "are dropped.");

PyObject* add_markers_xform(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kAddMarkersXform, args, nargs, kwnames);
    ExclusiveBorrow borrow(as_scene(self));
    // The head, then the fill at parameter 8, then the tail: the reads follow parameter order.
    MarkerHead head = read_marker_head(a);
    core::Color fill_color = a.color(8);
    MarkerTail tail = read_marker_tail(a, head.affine);
    // Lengths are compared only after every parameter has been converted.
    check_same_length(a, 0, head.xs.values().size(), 1, head.ys.values().size());

    borrow.scene().push_node(core::Node{core::markers_xform(
        head.xs.values(), head.ys.values(), tail.map, head.marker, head.diameter, fill_color, tail.edge)});
    return none().release();
  });
}

constexpr Signature kAddMarkersXformColored = scene_method(
    "add_markers_xform_colored($self, xs, ys, ax, bx, ay, by, marker, diameter, colors, "
    "edge_color=None, edge_width=1.0, x_scale=\"linear\", y_scale=\"linear\")\n--\n\n"
    "Append a scatter series whose markers are each filled with their own colour.\n\n"
    "colors holds one colour per point: (r, g, b, a) tuples, an (n, 4) or (n, 3) uint8 array "
    "(RGBA, or RGB drawn opaque) or packed RGBA bytes such as map_colors_bytes gives. A dropped "
    "point drops its colour, so the colours stay with their points.");

PyObject* add_markers_xform_colored(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kAddMarkersXformColored, args, nargs, kwnames);
    ExclusiveBorrow borrow(as_scene(self));
    MarkerHead head = read_marker_head(a);
    // colors is a view like xs and ys and lives until the lambda returns, which is past
    // markers_xform_colored.
    const ColorData colors = a.color_view(8);
    MarkerTail tail = read_marker_tail(a, head.affine);
    check_same_length(a, 0, head.xs.values().size(), 1, head.ys.values().size());
    // A colour count that differs from the point count is reported against parameter 8, before any
    // node is built.
    check_same_length(a, 0, head.xs.values().size(), 8, colors.colors().size());

    borrow.scene().push_node(core::Node{core::markers_xform_colored(
        head.xs.values(), head.ys.values(), tail.map, head.marker, head.diameter, colors.colors(),
        tail.edge)});
    return none().release();
  });
}

}  // namespace

// Appends the four data-mapping methods to the Scene method table.
void add_scene_marks_methods(std::vector<PyMethodDef>& table) {
  table.push_back(method_def(kAddLineXform, add_line_xform));
  table.push_back(method_def(kAddBandXform, add_band_xform));
  table.push_back(method_def(kAddMarkersXform, add_markers_xform));
  table.push_back(method_def(kAddMarkersXformColored, add_markers_xform_colored));
}

}  // namespace kestrine::py
