// The one-pass figure layout: cells of a grid of axes, and inside each cell the plot area and
// the bands reserved around it, plus a figure title band on top and a legend band on the right.
// Page points, origin top-left, y down.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrine::layout {

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// The decoration sizes of one axes, measured by the caller.
struct CellBands {
  double title_h = 0;      // title band at the top of the cell
  double xlabel_h = 0;     // x label band below the x tick band
  double ylabel_w = 0;     // y label band at the left edge of the cell
  double x_tick_h = 0;     // x tick-label band directly below the plot
  double y_tick_w = 0;     // y tick-label band right of the y label band
  double cbar_w = 0;       // vertical colorbar band at the right edge of the cell
  double cbar_h = 0;       // horizontal colorbar band below the x label band, when > 0
  double left_pad_w = 0;   // least width between the y label band and the plot
  double right_pad_w = 0;  // free width between the plot and the colorbar or the cell's edge
};

// One axes over the grid block of rowspan x colspan cells starting at (row, col).
struct Span {
  uint64_t row = 0, col = 0, rowspan = 0, colspan = 0;
};

struct FigureSpec {
  double width = 0, height = 0;
  uint64_t nrows = 0, ncols = 0;
  // Row-major without spans, else one per span; missing records count as zero bands.
  std::vector<CellBands> cells;
  double outer_margin = 5.0;
  double hspace = 0, wspace = 0;  // absolute gaps between rows and between columns
  double suptitle_h = 0, legend_w = 0;
  std::optional<std::vector<Span>> spans;
  // Empty means equal tracks.
  std::vector<double> width_ratios, height_ratios;
};

// Track sizes and their start offsets, measured from the start of the first track.
struct Tracks {
  std::vector<double> sizes;
  std::vector<double> offsets;
};

struct AxesLayout {
  Rect cell, plot, title, xlabel, ylabel, x_tick, y_tick, cbar;
};

struct Layout {
  std::vector<AxesLayout> axes;
  Rect suptitle, legend;
};

// Splits `total` minus the n - 1 gaps into n tracks (n >= 1) in proportion to `ratios`; ratios
// that are not n positive finite numbers give equal tracks.
Tracks tracks(size_t n, const std::vector<double>& ratios, double total, double gap);

// Throws MemoryLimit when the grid would be too large to build.
Layout solve_layout(const FigureSpec& figure);

}  // namespace kestrine::layout
