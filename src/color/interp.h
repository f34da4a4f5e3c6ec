// Colormap construction: a 256-entry table from (position, colour) stops, interpolated in a
// chosen space, and the draw-ready RGBA lookup table made from any 256-entry table.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "color/colorspace.h"

namespace kestrine::color {

// Entries of a colormap table, and of the RGBA lookup table made from it.
inline constexpr size_t kTableEntries = 256;

struct Stop {
  double position = 0;  // nominally in [0, 1]; neither clamped nor checked
  Rgb8 color{};
};

enum class InterpSpace { Oklab, Lab, Linear, Srgb };

// "lab", "linear" or "srgb"; every other name, "oklab" included, is Oklab.
InterpSpace interp_space_from_name(std::string_view name);

// The 256-entry table (entry i at t = i / 255). Stops are sorted by position first (stable, in
// the IEEE total order); ends beyond the outer stops repeat the end colours. Throws Panic for an
// empty stop list.
std::vector<Rgb8> table_from_stops(const std::vector<Stop>& stops, InterpSpace space);

// 1024 bytes: entry i is (r_i, g_i, b_i, A) with A = round(255 * clamp(alpha, 0, 1)), NaN alpha
// giving 0. Throws ValueError unless `table` has exactly 256 entries.
std::vector<uint8_t> rgba_lut(const std::vector<Rgb8>& table, double alpha);

}  // namespace kestrine::color
