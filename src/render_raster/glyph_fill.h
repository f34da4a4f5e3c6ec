// Anti-aliased fills of glyph outlines, written straight into the target's pixels.
//
// Why not the general path fill: a page of tick labels is thousands of small glyphs, and the
// general rasterizer spends most of its time per fill on setting up for arbitrary paths. A
// glyph is a small closed outline filled once with one colour, which is what the signed-area
// method of font rasterizers does best: every edge adds its signed area to the cells it
// crosses, and one running sum along each row gives each pixel's exact covered area. The fill
// rule is nonzero with the winding area's magnitude capped at full coverage, which is exact
// wherever overlapping contours of a glyph do not cancel each other inside one pixel. Curves
// are flattened to within a tenth of a pixel, the general fill's own tolerance; a curve too large
// for that is split first and its pieces wholly beside, above or below the rows filled become
// chords, so a glyph far larger than the target costs edges only where it can show, in every
// band it reaches. Edges are cut to the target: parts left of it become edges along its left
// side (they still count for the winding), parts right of it, above or below are dropped, so any
// finite coordinate is safe. A row's coverage depends only on its own device position and the
// target's width, so a band gets exactly the pixels a single band would, but for curves beyond
// the split size (far larger than any target), whose pieces follow the band.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/color.h"
#include "render_raster/flatten.h"
#include "core/scene.h"
#include "render_raster/raster_path.h"
#include "render_raster/stamp.h"

namespace kestrine::raster {

// Rows of device pixels: [y0, y1).
struct RowRange {
  int y0 = 0;
  int y1 = 0;
};

class GlyphFiller {
 public:
  // Fills `outline` (page points; `transform` maps them to device pixels) with `color`,
  // source-over, into the rows `rows` of `target`, through `mask` when given.
  void fill(const PixelTarget& target, const CoverageMask* mask, RowRange rows,
            const RasterPath& outline, const core::Affine& transform, const core::Color& color);

 private:
  struct Edge {
    double x0, y0, x1, y1;
  };

  using Point = core::Point;

  // The outline's edges in device pixels, for `rows` of a target `width` pixels wide.
  void flatten(const RasterPath& outline, const core::Affine& transform, int width,
               RowRange rows);
  void add_curve(const Curve& curve, const DeviceWindow& window);
  void add_edge(double x0, double y0, double x1, double y1);
  void accumulate(const Edge& edge, int x_left, int x_right, int row0, int row1);

  std::vector<Edge> edges_;   // the flattened outline in device pixels
  std::vector<Point> chords_;  // of one curve
  std::vector<float> cells_;  // signed areas of one strip of rows, plus a spill column
  int strip_width_ = 0;
};

}  // namespace kestrine::raster
