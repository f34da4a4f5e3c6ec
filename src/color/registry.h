// The colormap and palette registries: fixed data compiled into the program, shared by every
// caller without locking because nothing ever changes it.
//
// Colormaps are looked up by exact, case-sensitive name. A name that is not registered but ends
// in "_r" names the reversed table of the name without that suffix; only one suffix is ever
// stripped, and no registered name ends in "_r", so a reversal never hides a registered name.
// Palettes have no such rule. Misses are not errors: they come back empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "color/colorspace.h"

namespace kestrine::color {

enum class ColormapCategory : uint8_t {
  PerceptuallyUniform,
  Sequential,
  Diverging,
  Cyclic,
  Miscellaneous,
};

// "perceptually_uniform", "sequential", "diverging", "cyclic" or "miscellaneous", compared
// exactly; any other name has no category.
std::optional<ColormapCategory> colormap_category_from_name(std::string_view name);

// The 256 entries of the named colormap, entry 0 for the low end, or nothing if unregistered.
std::optional<std::vector<Rgb8>> colormap_table(std::string_view name);

// All registered colormap names, or those of one category, in ascending byte order.
std::vector<std::string_view> list_colormaps();
std::vector<std::string_view> list_colormaps(ColormapCategory category);

// The palette's colours in their fixed order, or nothing if unregistered.
std::optional<std::vector<Rgb8>> categorical_palette(std::string_view name);

// All palette names in ascending byte order.
std::vector<std::string_view> list_palettes();

}  // namespace kestrine::color
