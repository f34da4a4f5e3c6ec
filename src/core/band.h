// Filled bands (confidence intervals, ranges): the region between a lower and an upper bound
// along a sequence, as one closed outline in page points.
#pragma once

#include <optional>
#include <vector>

#include "core/color.h"
#include "core/data_map.h"
#include "core/scene.h"

namespace kestrine::core {

// The filled outline of the band over the shortest of the three arrays: the lower edge forward,
// then the upper edge backward, leaving out unplottable points (the outline joins their
// neighbours; a band is never split). With `swap_axes` the sequence runs along y and the bounds
// are x values. Nothing when fewer than two entries or three plottable points remain.
std::optional<PathNode> band_xform(const std::vector<double>& seq, const std::vector<double>& lo,
                                   const std::vector<double>& hi, const DataMap& map,
                                   Color fill, bool swap_axes);

}  // namespace kestrine::core
