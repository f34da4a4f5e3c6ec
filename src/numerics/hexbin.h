// Hexagonal binning on two interleaved rectangular lattices.
//
// Lattice 1 has its centres on the grid nodes, lattice 2 at the middles of the grid cells;
// together they tile the plane with hexagons. A point goes to the nearer of its two candidate
// centres under a metric that stretches y by sqrt(3), which is the hexagon's own shape, so the
// assignment needs no polygon tests. Every cell is listed, empty ones included, so the caller
// can draw the whole grid without arithmetic of its own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "numerics/limits2d.h"

namespace kestrine::numerics {

struct HexCell {
  double cx, cy, count;
};

struct Hexbin {
  std::vector<HexCell> cells;  // lattice 1 rows then lattice 2 rows
  double sx, sy;               // lattice spacings
};

// Throws MemoryLimit, before counting, when the cells do not fit in the memory available
// together with the `caller_bytes_per_cell` the caller will spend on each cell of the result.
Hexbin hexbin(std::span<const double> xs, std::span<const double> ys, uint64_t gridsize,
              const Limits2d& limits, double caller_bytes_per_cell);

}  // namespace kestrine::numerics
