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
// their difference overflows, and MemoryLimit, before building any, when the ticks do not fit
// in the memory available together with what the caller will spend on each: the
// `caller_bytes_per_tick` plus one byte per character of its label.
std::vector<Tick> nice_ticks(double vmin, double vmax, uint64_t max_ticks,
                             double caller_bytes_per_tick);

}  // namespace kestrine::layout
