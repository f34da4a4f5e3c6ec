// Tick positions and labels of one axis.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrine::layout {

struct Tick {
  double value;
  std::string label;
};

// Ticks at the multiples of a nice step within [vmin, vmax] (in either order), ascending, all
// labelled with the same number of decimals. Throws ValueError when the limits are finite but
// their difference overflows, and MemoryLimit when the list would be too large to build.
std::vector<Tick> nice_ticks(double vmin, double vmax, uint64_t max_ticks);

}  // namespace kestrine::layout
