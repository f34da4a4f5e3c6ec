// Joining the segments of one level into polylines.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "numerics/contour.h"

namespace kestrine::numerics {

// Open polylines first (each started at a segment end that no other segment shares, the
// segments taken in list order), then closed ones (each started at the first edge of the
// first unused segment).
std::vector<PolylineRecord> stitch_polylines(std::span<const IsoSeg> segments, uint32_t level);

// The bytes of the index and marks stitch_polylines builds for `segments` segments, beside the
// lines it returns.
double stitch_scratch_bytes(size_t segments);

}  // namespace kestrine::numerics
