// Module functions of aggregation: points binned into a Grid (or a caller's array) by count, sum,
// mean, extremes, presence or category, on the axis scales of the marker methods.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/scale.h"
#include "numerics/aggregate.h"
#include "numerics/aggregate_lines.h"
#include "numerics/shade.h"
#include "py/args.h"
#include "py/buffers.h"
#include "py/functions.h"
#include "py/grid_object.h"
#include "py/guard.h"
#include "py/results.h"
#include "util/errors.h"
#include "util/limits.h"
#include "util/number_format.h"

namespace kestrine::py {
namespace {

using numerics::GridAxis;
using numerics::GridLayout;
using numerics::Reduction;

// Formats a pair as "(lo, hi)" in shortest decimals, the form every range and span refusal quotes.
std::string pair_text(double lo, double hi) {
  return joined({"(", shortest_decimal(lo), ", ", shortest_decimal(hi), ")"});
}

// The axis of `bins` cells over `range` on the scale named `scale_name`; the argument names
// are those the refusals give.
GridAxis grid_axis(const char* range_argument, const std::vector<double>& range,
                   const char* scale_argument, const std::string& scale_name, uint64_t bins) {
  // The name is checked before ScaleFn::parse runs, so a bad scale name is refused with the full
  // list of accepted names.
  if (!core::ScaleFn::names_scale(scale_name)) {
    throw ValueError(joined({scale_argument, " must be 'linear', 'log', 'logit', 'symlog' or "
                             "'symlog:<threshold>'; got '", scale_name, "'"}));
  }
  // The range's two entries are its lo and hi. NaN fails every comparison, so a NaN end is refused
  // here together with infinite ends and reversed or equal ones, before the scale sees them.
  const double lo = range[0];
  const double hi = range[1];
  if (!(std::isfinite(lo) && std::isfinite(hi) && lo < hi)) {
    throw ValueError(joined({range_argument, " must be two finite numbers (lo, hi) with lo < hi; "
                             "got ", pair_text(lo, hi)}));
  }
  const core::ScaleFn scale = core::ScaleFn::parse(scale_name);
  GridAxis axis;
  // The axis stores its ends on the scale, so the aggregation can place points without calling the
  // scale again for them.
  axis.lo = scale.forward(lo);
  axis.hi = scale.forward(hi);
  axis.span = axis.hi - axis.lo;
  // A range end outside the scale's domain gives a non-finite end. Two finite ends can still
  // overflow their difference: for example, (-1e308, 1e308) on a linear scale gives an infinite
  // span and is refused here.
  if (!(std::isfinite(axis.lo) && std::isfinite(axis.hi) && std::isfinite(axis.span) &&
        axis.span > 0)) {
    throw ValueError(joined({range_argument, " ", pair_text(lo, hi),
                             " does not lie within the domain of the ", scale_name, " scale"}));
  }
  // A linear axis keeps an empty transform, so its points are used as read. Other scales capture a
  // copy of the scale, so the lambda stays valid after this function returns.
  if (scale.kind != core::ScaleKind::Linear) {
    axis.transform = [scale](double* values, size_t count) {
      for (size_t k = 0; k < count; ++k) values[k] = scale.forward(values[k]);
    };
  }
  axis.bins = static_cast<uint32_t>(bins);
  return axis;
}

// The memory a call needs: `working` bytes beside the grid, and the grid's own unless the
// caller gave one.
double call_bytes(const GridLayout& layout, double working, bool makes_grid) {
  // For example, 8 MB of working memory with a 4 MB grid needs 12 MB when the call makes its own
  // grid, and 8 MB when the caller passes out.
  return working + (makes_grid ? static_cast<double>(layout.bytes()) : 0.0);
}

// Refuses a column whose length differs from the points', naming the first point it lacks or
// the first it has too many.
void require_length(const char* argument, size_t length, size_t points) {
  // For example, a values column of 3 entries against 5 points names point 3 as missing from
  // values. A column of 6 entries against 5 points names point 5 as missing from xs.
  if (length == points) return;
  throw ValueError(joined({argument, " has ", std::to_string(length), " entries but xs has ",
                           std::to_string(points), ": point ",
                           std::to_string(std::min(length, points)), " is missing from ",
                           length < points ? argument : "xs"}));
}

// The six parameters the aggregations open with: xs, ys, width, height, x_range, y_range.
struct GridArguments {
  // Reads positional slots 0 to 5. The members are initialised in declaration order, which matches
  // the slot order, so the arguments are read and refused in that order.
  explicit GridArguments(const Arguments& a)
      : xs(a.object(0), ColumnKind::floats), ys(a.object(1), ColumnKind::floats),
        width(a.u64(2)), height(a.u64(3)), x_range(a.f64_tuple(4, 2)),
        y_range(a.f64_tuple(5, 2)) {}
  ColumnData xs;
  ColumnData ys;
  uint64_t width;
  uint64_t height;
  std::vector<double> x_range;
  std::vector<double> y_range;
};

// The text before "--\n\n" is the call signature that Python reads as the function's text
// signature. The rest is its docstring.
constexpr Signature kAggregatePoints{
    "aggregate_points(xs, ys, width, height, x_range, y_range, reduction=\"count\", values=None, "
    "categories=None, category_count=0, x_scale=\"linear\", y_scale=\"linear\", out=None)\n--\n\n"
    "Aggregate the points (xs[i], ys[i]) into a width x height Grid over x_range x "
    "y_range.\n\nA point counts in the cell of column floor((f(x) - f(lo)) * (width / (f(hi) "
    "- f(lo)))), f the axis scale, and likewise for its row from the bottom of y_range up "
    "(row 0 holds the lowest y); the upper limits are closed. Points with a coordinate that "
    "is NaN, infinite or outside the ranges count nowhere, as do points whose value is NaN. "
    "reduction: count, any, or sum, mean, min or max of values. categories (integers in [0, "
    "category_count)) count each category on its own plane. xs, ys, values and categories are "
    "read where they lie (float64 or float32, any integer type for categories). With out (a "
    "Grid of the same layout, or an array shaped and typed as one) the points accumulate into "
    "it and out is returned; otherwise into a new Grid."};

// The steps: parse the arguments, check column lengths and argument pairings, build both axes and
// the layout, check the memory the call needs, then accumulate the points into out or a new grid
// inside detached.
PyObject* aggregate_points(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kAggregatePoints, args, nargs, kwnames);
    const GridArguments grid_arguments(a);
    const auto& [xs, ys, width, height, x_range, y_range] = grid_arguments;
    const std::string reduction = a.string(6, "count");
    std::optional<ColumnData> values;
    if (a.present(7)) values.emplace(a.object(7), ColumnKind::floats);
    std::optional<ColumnData> categories;
    if (a.present(8)) categories.emplace(a.object(8), ColumnKind::integers);
    const uint64_t category_count = a.u64(9, 0);
    const std::string x_scale = a.string(10, "linear");
    const std::string y_scale = a.string(11, "linear");
    // A borrowed reference from the call's arguments; nullptr means the caller gave no out.
    PyObject* out = a.present(12) ? a.object(12) : nullptr;

    const size_t count = xs.size();
    require_length("ys", ys.size(), count);
    if (values) require_length("values", values->size(), count);
    if (categories) require_length("categories", categories->size(), count);
    // Categories without a count, or a count without categories, is refused. A category_count of 0
    // counts as no categories.
    if (categories.has_value() != (category_count > 0)) {
      throw ValueError("categories and category_count go together: pass both, with "
                       "category_count at least 1, or neither");
    }
    // The axes are built before the layout, so range and scale refusals come before any refusal
    // about the grid's size or reduction.
    const GridAxis x = grid_axis("x_range", x_range, "x_scale", x_scale, width);
    const GridAxis y = grid_axis("y_range", y_range, "y_scale", y_scale, height);
    const GridLayout layout = checked_layout("aggregate_points", width, height, reduction,
                                             category_count);
    // Count and any read no values, so passing values with them is refused just as leaving values
    // out of sum, mean, min or max is.
    const bool reads_values = layout.reduction == Reduction::sum ||
                              layout.reduction == Reduction::mean ||
                              layout.reduction == Reduction::min ||
                              layout.reduction == Reduction::max;
    if (reads_values != values.has_value()) {
      throw ValueError(joined({"reduction '", reduction,
                               reads_values ? "' reduces values: pass them"
                                            : "' reads no values; sum, mean, min and max do"}));
    }
    // The memory for the workers' grids, and for the new grid unless the caller gave one.
    const double working = numerics::aggregation_bytes(layout, count);
    check_grid_memory("aggregate_points", layout, call_bytes(layout, working, out == nullptr));

    // A column is passed only when its argument was given. Count is the number of points, which
    // all given columns now match.
    const numerics::PointColumns points{
        xs.column(), ys.column(),
        values ? std::optional(values->column()) : std::nullopt,
        categories ? std::optional(categories->column()) : std::nullopt, count};
    // Py_NewRef makes both branches hold an owned reference. release() then hands that reference
    // to the caller as the result, whether it is out or the new grid.
    Ref grid = out != nullptr ? Ref(Py_NewRef(out)) : new_grid(layout);
    // target.cells() supplies the cells the aggregation writes into, for both a Grid and a
    // caller's array.
    const GridTarget target(grid.get(), layout, "out");
    detached([&] { numerics::aggregate_points(points, x, y, layout, target.cells()); });
    return grid.release();
  });
}

// The path offsets of aggregate_lines, checked as add_paths checks its own: from 0 up to the
// number of points, never decreasing.
std::vector<uint64_t> line_offsets(const ColumnData& column, size_t points) {
  // Any integer column is read as int64 so the checks below compare in one type.
  std::vector<int64_t> read(column.size());
  numerics::read_integers(column.column(), 0, read.size(), read.data());
  // For example, with 5 points, offsets [0, 2, 5] make two lines: points 0 to 2 and points 2 to 5.
  // An empty column, or one that ends anywhere but 5, is refused.
  if (read.empty() || read.front() != 0 || read.back() != static_cast<int64_t>(points)) {
    throw ValueError("offsets must run from 0 to the number of points, " +
                     std::to_string(points) + ", one entry more than there are lines");
  }
  // For example, offsets [0, 3, 2, 5] are refused at offsets[2], which is below offsets[1].
  for (size_t k = 1; k < read.size(); ++k) {
    if (read[k] < read[k - 1]) {
      throw ValueError("offsets[" + std::to_string(k) + "] is " + std::to_string(read[k]) +
                       ", below offsets[" + std::to_string(k - 1) + "] = " +
                       std::to_string(read[k - 1]));
    }
  }
  // The offsets start at 0 and never decrease, so none is negative and the conversion to unsigned
  // keeps every value.
  return std::vector<uint64_t>(read.begin(), read.end());
}

constexpr Signature kAggregateLines{
    "aggregate_lines(xs, ys, width, height, x_range, y_range, offsets=None, antialias=False, "
    "x_scale=\"linear\", y_scale=\"linear\", out=None)\n--\n\n"
    "Aggregate polylines into a width x height Grid over x_range x y_range: each line adds 1 to "
    "every cell it passes through, once however often it returns there.\n\n"
    "Without offsets, ys holds the lines' y values over the shared xs: an (n, len(xs)) array, or "
    "its values flat. With offsets (as add_paths takes them: from 0 to len(xs), one entry more "
    "than there are lines), line k runs through the points offsets[k] to offsets[k + 1] of xs "
    "and ys. A point with a coordinate that is not finite breaks its line. Cells are placed as "
    "aggregate_points places them. With antialias the grid holds sums: each line adds to a cell "
    "the largest coverage its one-cell-wide anti-aliased pen gives it. With out (a Grid of the "
    "same layout, or an array shaped and typed as one) the lines accumulate into it and out is "
    "returned."};

PyObject* aggregate_lines(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kAggregateLines, args, nargs, kwnames);
    const GridArguments grid_arguments(a);
    const auto& [xs, ys, width, height, x_range, y_range] = grid_arguments;
    std::optional<ColumnData> offsets_column;
    if (a.present(6)) offsets_column.emplace(a.object(6), ColumnKind::integers);
    const bool antialias = a.boolean(7, false);
    const std::string x_scale = a.string(8, "linear");
    const std::string y_scale = a.string(9, "linear");
    PyObject* out = a.present(10) ? a.object(10) : nullptr;

    // Starts with no lines. Only the offsets branch or the shared-xs branch below fills in how the
    // points split into lines.
    numerics::LineColumns lines{xs.column(), ys.column(), 0, {}, 0};
    std::vector<uint64_t> offsets;
    if (offsets_column) {
      // With offsets, each y pairs with the x at the same index, so the two columns must match in
      // length.
      require_length("ys", ys.size(), xs.size());
      offsets = line_offsets(*offsets_column, xs.size());
      lines.offsets = offsets;
      // line_offsets refused an empty column, so this subtraction cannot wrap. A column of one
      // entry gives zero lines.
      lines.count = offsets.size() - 1;
    } else if (xs.size() > 0) {
      if (ys.size() % xs.size() != 0) {
        throw ValueError("ys holds " + std::to_string(ys.size()) + " values, not whole lines of " +
                         std::to_string(xs.size()) + " points (the length of xs)");
      }
      lines.shared_points = xs.size();
      lines.count = ys.size() / xs.size();
    }
    const GridAxis x = grid_axis("x_range", x_range, "x_scale", x_scale, width);
    const GridAxis y = grid_axis("y_range", y_range, "y_scale", y_scale, height);
    // An antialiased line adds fractional coverage, so the grid takes the sum layout. Otherwise
    // each line adds a whole 1 to a count.
    const std::string reduction = antialias ? "sum" : "count";
    const GridLayout layout = checked_layout("aggregate_lines", width, height, reduction, 0);
    const double working = numerics::line_aggregation_bytes(layout, lines);
    check_grid_memory("aggregate_lines", layout, call_bytes(layout, working, out == nullptr));
    Ref grid = out != nullptr ? Ref(Py_NewRef(out)) : new_grid(layout);
    const GridTarget target(grid.get(), layout, "out");
    detached([&] { numerics::aggregate_lines(lines, x, y, antialias, layout, target.cells()); });
    return grid.release();
  });
}

constexpr Signature kShadeGrid{
    "shade_grid(grid, lut=None, how=\"eq_hist\", span=None, min_alpha=40, spread=0, "
    "colors=None)\n--\n\n"
    "Return (rgba, table_values): the Grid as width x height RGBA pixels for Scene.add_image "
    "(rows from the top of y_range down, empty cells transparent) and the data value at each "
    "entry of the table, for a colour bar.\n\n"
    "A cell's value (a mean's sum over its count, a count by category's total; counts, sums and "
    "presence are empty at 0) is placed along the table by how: linear, log, cbrt or eq_hist "
    "(histogram equalisation over the non-empty cells), between the ends of span or of the "
    "values. lut: RGBA bytes as colormap_rgba_lut gives, each non-empty cell's alpha at least "
    "min_alpha. A count by category takes colors instead, one per category, mixed by the cell's "
    "counts, its alpha min_alpha to 255 by its total; its table_values are empty. spread: empty "
    "cells within this many cells (0 to 64) take the colour of the highest cell among them."};

// Parses and checks the options, builds the colour table from lut or colors to match the grid's
// kind, then shades the grid's cells inside detached while the grid's borrow flag is held.
PyObject* shade_grid(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kShadeGrid, args, nargs, kwnames);
    GridObject* grid = a.convert(0, to_grid);
    std::optional<std::vector<uint8_t>> lut;
    if (a.present(1)) lut = a.byte_buffer(1);
    const std::string how = a.string(2, "eq_hist");
    const auto span = a.optional_f64_tuple(3, 2);
    numerics::ShadeOptions options;
    // Both defaults match those of ShadeOptions, so an omitted argument shades as the numerics
    // defaults do.
    options.min_alpha = a.u8(4, 40);
    options.spread = a.u32(5, 0);
    const auto colors = a.optional_colors(6);

    const auto found = numerics::find_shade_how(how);
    if (!found) {
      throw ValueError(joined({"how must be 'linear', 'log', 'cbrt' or 'eq_hist'; got '", how,
                               "'"}));
    }
    options.how = *found;
    if (span) {
      // Unlike the aggregation ranges, lo may equal hi. A log span that is not positive passes
      // here and is refused later by the shading itself.
      if (!(std::isfinite((*span)[0]) && std::isfinite((*span)[1]) && (*span)[0] <= (*span)[1])) {
        throw ValueError(joined({"span must be two finite numbers (lo, hi) with lo <= hi; got ",
                                 pair_text((*span)[0], (*span)[1])}));
      }
      options.span = std::array{(*span)[0], (*span)[1]};
    }
    // The limit kMaxSpread is the one the message quotes. The spread search scans a disc of this
    // radius around each empty cell, so its cost grows with the square of the radius.
    if (options.spread > kMaxSpread) {
      throw ValueError("spread reaches at most 64 cells; got " + std::to_string(options.spread));
    }
    const GridLayout layout = grid->layout;
    std::vector<numerics::Rgba> table;
    // A grid with categories shades through one colour per category. Any other grid shades through
    // the lut's entries, so each kind refuses the other kind's argument.
    if (layout.categories > 0) {
      if (!colors || lut) {
        throw ValueError("a count by category is shaded with colors, one per category, and no "
                         "lut");
      }
      if (colors->size() != layout.categories) {
        throw ValueError("colors has " + std::to_string(colors->size()) + " colours for " +
                         std::to_string(layout.categories) + " categories");
      }
      for (const core::Color& c : *colors) table.push_back({c.r, c.g, c.b, c.a});
    } else {
      if (!lut || colors) {
        throw ValueError("a grid of one plane is shaded through a lut, and takes no colors");
      }
      // A whole number of 4-byte entries, at least one. The shading indexes the table up to its
      // size minus one, so an empty table is refused here.
      if (lut->empty() || lut->size() % 4 != 0) {
        throw ValueError("lut must hold whole RGBA entries, at least one; got " +
                         std::to_string(lut->size()) + " bytes");
      }
      for (size_t k = 0; k < lut->size(); k += 4) {
        table.push_back({(*lut)[k], (*lut)[k + 1], (*lut)[k + 2], (*lut)[k + 3]});
      }
    }
    // Held for the whole shading and released when the scope ends, so the flag covers every read
    // of grid->cells.
    const SharedFlag reading(grid->borrow);
    // detached passes back the lambda's result, so the Shading is built inside it and returned
    // from it.
    const numerics::Shading shading = detached([&] {
      return layout.categories > 0
                 ? numerics::shade_categories(layout, grid->cells, table, options)
                 : numerics::shade_grid(layout, grid->cells, table, options);
    });
    // A grid with categories, or one with no value in any cell, gives an empty table_values, so
    // the second element of the tuple is an empty list.
    return new_tuple(new_bytes(shading.rgba), float_list(shading.table_values)).release();
  });
}

}  // namespace

// Adds the three functions to the module's method table, each under the name and docstring taken
// from its signature.
void add_aggregate_functions(std::vector<PyMethodDef>& table) {
  table.push_back(method_def(kAggregatePoints, aggregate_points));
  table.push_back(method_def(kAggregateLines, aggregate_lines));
  table.push_back(method_def(kShadeGrid, shade_grid));
}

}  // namespace kestrine::py
