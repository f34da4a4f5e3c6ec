// Figure layout in one pass.
//
// The caller measures every decoration first (text sizes in points) and hands them in as band
// sizes, so nothing here iterates or solves constraints: the page minus the outer margin, the
// figure title band and the legend band is split into row and column tracks, each axes takes
// the block of tracks it covers as its cell, and its plot area is what the bands leave of the
// cell. Every shortage of space is absorbed by clamping sizes to zero rather than by an error,
// so a crowded figure still gets a layout it can draw.
#include "layout/solve.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "util/alloc_guard.h"

namespace kestrine::layout {
namespace {

// max(x, 0) that also takes NaN to 0, and always yields +0.0 so no "-0.00" reaches a caller.
double non_negative(double x) { return x > 0 ? x : 0.0; }

bool usable_ratios(const std::vector<double>& ratios, size_t n) {
  if (ratios.size() != n) return false;
  return std::all_of(ratios.begin(), ratios.end(),
                     [](double r) { return r > 0 && std::isfinite(r); });
}

// The grid's tracks and axes records are sized by caller counts; a grid that cannot fit in the
// memory available is refused before anything is allocated.
void check_grid_size(uint64_t rows, uint64_t cols, double axes_count) {
  const double bytes = 2.0 * (static_cast<double>(rows) + static_cast<double>(cols)) *
                           sizeof(double) +
                       axes_count * sizeof(AxesLayout);
  const std::string grid = "a " + std::to_string(rows) + " x " + std::to_string(cols) + " grid";
  check_available({"solve_layout", grid, "reduce the number of rows and columns"}, bytes);
}

// The end (exclusive) of a block of `length` tracks from `start`, at least one and never past
// `count`; saturating, since the length is any caller integer.
uint64_t block_end(uint64_t start, uint64_t length, uint64_t count) {
  length = std::max<uint64_t>(length, 1);
  return length >= count - start ? count : start + length;
}

// The extent of tracks [first, end) from the start of `first`.
double block_size(const Tracks& tracks, uint64_t first, uint64_t end) {
  return non_negative(tracks.offsets[end - 1] + tracks.sizes[end - 1] - tracks.offsets[first]);
}

struct Block {
  uint64_t row, row_end, col, col_end;
};

AxesLayout place_axes(const FigureSpec& figure, const Tracks& rows, const Tracks& cols,
                      const Block& block, const CellBands& b) {
  const double m = figure.outer_margin;
  const double x0 = m + cols.offsets[block.col];
  const double y0 = m + figure.suptitle_h + rows.offsets[block.row];
  const double w = block_size(cols, block.col, block.col_end);
  const double h = block_size(rows, block.row, block.row_end);

  // The plot gives up both colorbar widths and the horizontal colorbar height whichever
  // orientation is used; the caller passes zero for the other one.
  const double px = x0 + b.ylabel_w + b.y_tick_w + non_negative(b.left_pad_w - b.y_tick_w);
  const double py = y0 + b.title_h;
  const double pw = non_negative(x0 + w - b.cbar_w - b.right_pad_w - px);
  const double ph = non_negative((y0 + h - b.xlabel_h - b.x_tick_h - b.cbar_h) - (y0 + b.title_h));

  AxesLayout axes;
  axes.cell = {x0, y0, w, h};
  axes.plot = {px, py, pw, ph};
  axes.title = {x0, y0, w, b.title_h};
  axes.ylabel = {x0, y0, b.ylabel_w, h};
  axes.y_tick = {x0 + b.ylabel_w, py, b.y_tick_w, ph};
  axes.x_tick = {px, py + ph, pw, b.x_tick_h};
  axes.xlabel = {px, py + ph + b.x_tick_h, pw, b.xlabel_h};
  axes.cbar = b.cbar_h > 0 ? Rect{px, py + ph + b.x_tick_h + b.xlabel_h, pw, b.cbar_h}
                           : Rect{x0 + w - b.cbar_w, y0, b.cbar_w, h};
  return axes;
}

const CellBands& bands_of(const FigureSpec& figure, size_t k) {
  static const CellBands kZeroBands{};
  return k < figure.cells.size() ? figure.cells[k] : kZeroBands;
}

}  // namespace

Tracks tracks(size_t n, const std::vector<double>& ratios, double total, double gap) {
  const std::vector<double> weights = usable_ratios(ratios, n) ? ratios : std::vector<double>(n, 1.0);
  double sum = 0;
  for (double weight : weights) sum += weight;
  const double available = non_negative(total - static_cast<double>(n - 1) * gap);

  Tracks result;
  result.sizes.reserve(n);
  result.offsets.reserve(n);
  double offset = 0;
  for (double weight : weights) {
    const double size = weight * available / sum;
    result.sizes.push_back(size);
    result.offsets.push_back(offset);
    offset = offset + (size + gap);
  }
  return result;
}

Layout solve_layout(const FigureSpec& figure) {
  // An empty grid direction still holds one track.
  const uint64_t row_count = std::max<uint64_t>(figure.nrows, 1);
  const uint64_t col_count = std::max<uint64_t>(figure.ncols, 1);
  check_grid_size(row_count, col_count,
                  figure.spans ? static_cast<double>(figure.spans->size())
                             : static_cast<double>(row_count) * static_cast<double>(col_count));

  const double m = figure.outer_margin;
  const double inner_w = non_negative(figure.width - 2 * m);
  const double inner_h = non_negative(figure.height - 2 * m);
  const double grid_h = non_negative(inner_h - figure.suptitle_h);
  const Tracks cols =
      tracks(col_count, figure.width_ratios, non_negative(inner_w - figure.legend_w), figure.wspace);
  const Tracks rows = tracks(row_count, figure.height_ratios, grid_h, figure.hspace);

  Layout layout;
  layout.suptitle = {m, m, inner_w, figure.suptitle_h};
  layout.legend = {m + inner_w - figure.legend_w, m + figure.suptitle_h, figure.legend_w, grid_h};
  if (figure.spans) {
    layout.axes.reserve(figure.spans->size());
    for (size_t k = 0; k < figure.spans->size(); ++k) {
      const Span& span = (*figure.spans)[k];
      const uint64_t r = std::min(span.row, row_count - 1);
      const uint64_t c = std::min(span.col, col_count - 1);
      const Block block{r, block_end(r, span.rowspan, row_count), c,
                        block_end(c, span.colspan, col_count)};
      layout.axes.push_back(place_axes(figure, rows, cols, block, bands_of(figure, k)));
    }
  } else {
    layout.axes.reserve(row_count * col_count);
    for (uint64_t r = 0; r < row_count; ++r) {
      for (uint64_t c = 0; c < col_count; ++c) {
        layout.axes.push_back(
            place_axes(figure, rows, cols, Block{r, r + 1, c, c + 1}, bands_of(figure, r * col_count + c)));
      }
    }
  }
  return layout;
}

}  // namespace kestrine::layout
