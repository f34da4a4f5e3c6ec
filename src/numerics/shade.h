// Shading of aggregated grids into RGBA images: the cells' values normalised by a transfer
// function (linear, log, cube root or histogram equalisation) and looked up in a colour table,
// or, for counts by category, the categories' colours mixed by their counts. Empty cells are
// transparent; isolated cells can be spread into the empty cells around them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "numerics/aggregate.h"

namespace kestrine::numerics {

enum class ShadeHow { linear, log, cbrt, eq_hist };

std::optional<ShadeHow> find_shade_how(std::string_view name);

using Rgba = std::array<uint8_t, 4>;

struct ShadeOptions {
  ShadeHow how = ShadeHow::eq_hist;
  // The data values that map to the two ends of the table; the extremes of the non-empty cells
  // when absent. Values beyond it take the end colours.
  std::optional<std::array<double, 2>> span;
  // The least alpha of a non-empty cell.
  uint8_t min_alpha = 40;
  // Empty cells within this many cells (a disc) of a non-empty one take the colour of the
  // highest value among them.
  uint32_t spread = 0;
};

struct Shading {
  // width x height RGBA pixels, straight alpha, rows from the top (the grid's last row) down.
  std::vector<uint8_t> rgba;
  // The data value at each position of the table (of the total count, for categories), for a
  // colour bar: spaced evenly for linear, by the transfer function for log and cube root, by
  // the cells' distribution for eq_hist. Empty when no cell holds a value.
  std::vector<double> table_values;
};

// A grid of one plane (or a mean) through `table`, whose alpha is raised to min_alpha.
// Throws ValueError for a log span that is not positive.
Shading shade_grid(const GridLayout& layout, const void* cells, std::span<const Rgba> table,
                   const ShadeOptions& options);

// A count by category: each cell the mean of the categories' colours weighted by their counts,
// its alpha min_alpha to 255 by the total count under the transfer function. `colors` holds one
// colour per category.
Shading shade_categories(const GridLayout& layout, const void* cells,
                         std::span<const Rgba> colors, const ShadeOptions& options);

}  // namespace kestrine::numerics
