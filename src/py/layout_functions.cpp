// Module functions of the layout library: nice_ticks and solve_layout.
#include "layout/solve.h"
#include "layout/ticks.h"
#include "py/args.h"
#include "py/functions.h"
#include "py/guard.h"
#include "py/layout_types.h"
#include "py/result_memory.h"
#include "py/results.h"

namespace kestrine::py {
namespace {

// The number of values to_f64_tuple is asked for in each cells entry; to_cell_bands copies them
// into the nine CellBands fields in the order the signature lists them, from title_h to
// right_pad_w.
constexpr size_t kCellBandCount = 9;
constexpr size_t kSpanFieldCount = 4;

// The "\n--\n\n" after the first line is CPython's marker that lets inspect read the parameter
// list from the docstring, so the defaults written there should match those passed to the
// Arguments readers below.
constexpr Signature kNiceTicks{
    "nice_ticks(vmin, vmax, max_ticks=7)\n--\n\n"
    "Tick positions and labels for an axis from vmin to vmax (in either order), as a list of "
    "(value, label) tuples in ascending order.\n\n"
    "The ticks are the multiples of a nice step (1, 2, 2.5 or 5 times a power of ten) that keeps "
    "their count near max_ticks, rounded to 12 significant digits. All labels share the number of "
    "decimals the step needs. NaN or infinite limits, or equal ones, give a single tick; a range "
    "that holds no multiple of the step gives its two limits."};

// Reads the limits and the tick budget, asks layout::nice_ticks for the ticks, and turns each Tick
// into a (float, str) tuple, keeping the order the solver returns them in.
PyObject* nice_ticks(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kNiceTicks, args, nargs, kwnames);
    double vmin = a.f64(0);
    double vmax = a.f64(1);
    // The default of 7 is the one the signature text promises.
    uint64_t max_ticks = a.u64(2, 7);
    std::vector<layout::Tick> ticks =
        layout::nice_ticks(vmin, vmax, max_ticks, labelled_value_item_bytes());
    // new_list builds item i by calling the lambda with i, and release hands the finished list's
    // reference to guarded and on to the caller.
    return new_list(ticks.size(), [&](size_t i) {
             return new_tuple(new_float(ticks[i].value), new_str(ticks[i].label));
           })
        .release();
  });
}

// Brace initialisation fills CellBands in declaration order, so tuple item i lands in the i-th
// band field.
layout::CellBands to_cell_bands(PyObject* item) {
  auto b = to_f64_tuple(item, kCellBandCount);
  return {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8]};
}

// Item order is (row, col, rowspan, colspan), as the signature describes spans.
layout::Span to_span(PyObject* item) {
  auto s = to_u64_tuple(item, kSpanFieldCount);
  return {s[0], s[1], s[2], s[3]};
}

constexpr Signature kSolveLayout{
    "solve_layout(width, height, nrows, ncols, cells, outer_margin=5.0, hspace=0.0, wspace=0.0, "
    "suptitle_h=0.0, legend_w=0.0, spans=None, width_ratios=None, height_ratios=None)\n--\n\n"
    "Lay out a grid of axes on a page of width x height points in one pass and return a Layout.\n\n"
    "Each cells entry is a 9-tuple of band sizes (title_h, xlabel_h, ylabel_w, x_tick_h, y_tick_w, "
    "cbar_w, cbar_h, left_pad_w, right_pad_w), row-major or in span order; missing entries count "
    "as zeros. spans places axes over blocks of cells as (row, col, rowspan, colspan). The ratios "
    "weight the columns and rows; hspace and wspace are absolute gaps in points.\n\n"
    "A figure title band of height suptitle_h spans the top and a legend band of width legend_w "
    "the right side. Shortage of space shrinks rectangles to zero size instead of failing."};

// Argument indices 0 to 12 follow the parameter order of kSolveLayout, so a parameter added to or
// moved in the signature must move these indices with it.
PyObject* solve_layout(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kSolveLayout, args, nargs, kwnames);
    layout::FigureSpec figure;
    figure.width = a.f64(0);
    figure.height = a.f64(1);
    figure.nrows = a.u64(2);
    figure.ncols = a.u64(3);
    figure.cells = a.sequence(4, to_cell_bands);
    figure.outer_margin = a.f64(5, 5.0);
    figure.hspace = a.f64(6, 0.0);
    figure.wspace = a.f64(7, 0.0);
    figure.suptitle_h = a.f64(8, 0.0);
    figure.legend_w = a.f64(9, 0.0);
    // When spans is not present, the FigureSpec's own default for spans stands.
    if (a.present(10)) figure.spans = a.sequence(10, to_span);
    // An absent ratio list becomes an empty vector, which is what FigureSpec receives when no
    // weights were given.
    figure.width_ratios = a.optional_f64_list(11).value_or(std::vector<double>{});
    figure.height_ratios = a.optional_f64_list(12).value_or(std::vector<double>{});
    // The solved Layout is moved into a new Layout object, which owns it from then on.
    return new_layout_object(layout::solve_layout(figure)).release();
  });
}

}  // namespace

// The functions are only appended here; module.cpp decides the order in which they are listed.
void add_layout_functions(std::vector<PyMethodDef>& table) {
  table.push_back(method_def(kNiceTicks, nice_ticks));
  table.push_back(method_def(kSolveLayout, solve_layout));
}

}  // namespace kestrine::py
