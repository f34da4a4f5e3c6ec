// Long strokes cut into pieces.
//
// Why: cairo's scan converter keeps the edges that cross each row in sorted linked lists, and
// edges of one stroked polygon that cross each other keep those lists re-sorting. A polyline
// through random points, or a noisy series of many points, has crossings that grow with the
// square of its length, and stroked whole it costs about n^1.7. Stroked in pieces of a few
// segments, each stroke has few edges to sort and the total grows linearly.
//
// Cutting must not change the picture:
// - Solid strokes are cut in the middle of a segment, chosen long, away from joins. The piece
//   before the cut ends kOverlapPixels / 2 of path after it and the next starts as much before
//   it, so every join lies inside one piece and each cut end, with its anti-aliased edge, lies
//   where the other piece covers fully: pieces are stroked with butt caps and their union is the
//   whole stroke. Only the true ends of a subpath need its cap: a square cap is the end
//   lengthened by half the width, a round cap a round-capped stroke of zero length (a dot).
// - Dashed strokes are cut in the middle of a gap of the dash pattern, where nothing is drawn,
//   clear of the caps either side, and each piece starts with the dash offset of the path
//   before it. Lengths are measured as the rasterizer measures them, between device points on
//   its 1/256-pixel grid mapped back to user space, so that the phase does not drift over
//   thousands of pieces.
// - A closed dashed subpath starts its pattern over at its first point and joins its last dash
//   to its first when both are on there. The piece across that point gets a pattern made for it
//   that does the same.
// What remains is anti-aliasing: where pieces share a pixel, the painter (long_stroke.h) adds
// their coverages as if independent, where a whole stroke measures the area they cover
// together. At the short overlaps that is a slightly darker edge pixel; a dense series crosses
// the same pixels with many pieces, so pieces are long in path as well as in segments.
// Pieces that share a cap and a dash are stroked together up to kBatchSegments segments, so
// that a path of many short subpaths costs few strokes.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "render_raster/far_geometry.h"
#include "render_raster/raster_path.h"

namespace kestrine::raster {

// Segments per piece at least: measured on random and on noisy dense polylines, pieces of 8
// segments stroke fastest; fewer cost more in per-stroke set-up than they save in sorting.
inline constexpr size_t kPieceSegments = 8;
// Device path length per piece at least. Each piece that shares an edge pixel of a dense series
// darkens it a little; 1024 pixels keep those to a few per pixel, for about a tenth more time
// than pieces of 8 pixels.
inline constexpr double kMinPiecePixels = 1024;
// Paths of fewer segments are stroked whole: their crossings cost little, and whole is exact.
inline constexpr size_t kCutSegments = 256;
// Path length in device pixels that neighbouring solid pieces share: the anti-aliased edge of a
// cut end reaches up to a pixel's diagonal half-width either side of it, and must fall where
// the other piece is solid.
inline constexpr double kOverlapPixels = 2.0;
// Solid strokes are cut in the middle of the longest of this many segments (empty ones not
// counted), as far from the joins either side as the path allows.
inline constexpr size_t kCutChoices = 4;
// A dashed stroke is cut only in gaps that leave this many device pixels clear between the cut
// and the caps either side: the anti-aliased edges of the two pieces then never share a pixel,
// and rounding to the rasterizer's grid, a 256th of a pixel, cannot turn the cut point on.
inline constexpr double kGapMarginPixels = 1.0;
// How far in device pixels a dash of a closed subpath that starts or ends at its first vertex
// is moved off it, so that the rasterizer does not join it across that vertex: invisible, and
// far more than rounding.
inline constexpr double kJunctionShiftPixels = 1.0 / 16;
// Segments stroked together at most: as many as one piece has.
inline constexpr size_t kBatchSegments = kPieceSegments;
// Most intervals of the pattern made for the piece across a closed subpath's first point; a
// pattern too fine for this leaves the subpath whole.
inline constexpr size_t kMaxWrapIntervals = 65536;

// The pieces of one stroke, ready for the rasterizer: each entry of `strokes` is one stroke
// call over consecutive subpaths that share a cap and a dash. A banded render cuts a long path
// once, before its bands start, and every band strokes the entries that reach it.
struct CutStroke {
  struct Subpath {
    size_t first_point;
    size_t end_point;
    bool closed;
  };
  struct Stroke {
    size_t first_subpath;
    size_t end_subpath;
    cairo_line_cap_t cap;
    size_t dash;  // index into `dashes`
    double dash_offset;
    DeviceWindow bounds;  // device box of the points under `matrix`; the stroke reaches beyond
  };

  cairo_matrix_t matrix;  // the user-to-device matrix the stroke was cut under
  std::vector<double> xs;
  std::vector<double> ys;
  std::vector<Subpath> subpaths;
  // The stroke's own pattern (empty when solid) first, then the patterns made for pieces.
  std::vector<std::vector<double>> dashes;
  std::vector<Stroke> strokes;
};

// The subpaths of `path` as runs, when the path has only straight segments, at least
// kCutSegments of them, and every device point (under `matrix`) within the rasterizer's range;
// nothing otherwise.
std::optional<std::vector<StrokeRun>> long_polyline_runs(const RasterPath& path,
                                                         const cairo_matrix_t& matrix);

// The stroke of `runs` under `matrix`, cut. A run too short to cut, or without a place to cut
// it, stays whole, with the stroke's cap and the run's dash offset.
CutStroke cut_stroke(const std::vector<StrokeRun>& runs, const RasterStroke& stroke,
                     const cairo_matrix_t& matrix);

}  // namespace kestrine::raster
