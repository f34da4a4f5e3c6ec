// Data polylines: arrays of data values mapped to page points, split where a point cannot be
// plotted, and thinned by a corridor simplifier so that a million-point line costs about as
// many path elements as the page can show.
#pragma once

#include <span>
#include <vector>

#include "core/data_map.h"
#include "core/path.h"
#include "core/scene.h"

namespace kestrine::core {

struct Simplify {
  bool enabled = true;
  double threshold = 0.1;  // page points
};

// The stroked path of the data line (xs[i], ys[i]) over the shorter of the two arrays: one
// subpath per run of plottable points, each simplified when asked and longer than two points.
// The corridor simplifier keeps a subset of the run's own points, in order, such that the
// dropped ones lie within a corridor `threshold` wide around the kept segments. A segment keeps
// its direction while the points stay in its corridor, even when they run back along it (a dense
// noisy signal does so all the time); it then keeps its furthest points ahead and behind, so that
// no spike is cut off. One forward pass with constant state; the first and last points are kept.
// A run of one point is a lone move-to; with no plottable point the path is empty.
PathNode line_xform(std::span<const double> xs, std::span<const double> ys,
                    const DataMap& map, StrokeStyle stroke, const Simplify& simplify);

}  // namespace kestrine::core
