// Colormap quality measured with CAM16-UCS distances: how evenly perceived change is spread
// along a table, and how much of its worst-case distinguishability survives a deficiency.
#pragma once

#include <vector>

#include "color/colorspace.h"
#include "color/cvd.h"

namespace kestrine::color {

// Coefficient of variation of the step sizes between consecutive entries: 0 for a perfectly
// even table (and for tables of fewer than three entries or with no visible change).
double perceptual_uniformity(const std::vector<Rgb8>& table);

// The smallest pairwise distance of up to 16 evenly sampled entries after simulation, divided by
// the same before it, clamped to [0, 1]; 1 when the samples already contain two equal colours;
// NaN for fewer than two entries.
double cvd_safety_ratio(const std::vector<Rgb8>& table, CvdKind kind);

}  // namespace kestrine::color
