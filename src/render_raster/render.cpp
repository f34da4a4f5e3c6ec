#include "render_raster/render.h"

#include <blend2d.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "core/flatten.h"
#include "render_raster/canvas.h"
#include "render_raster/clip_mask.h"
#include "render_raster/device_box.h"
#include "render_raster/glyph_fill.h"
#include "render_raster/glyph_pen.h"
#include "render_raster/image_draw.h"
#include "render_raster/raster_path.h"
#include "render_raster/stamp.h"
#include "render_raster/stroke.h"
#include "util/checked_size.h"
#include "util/errors.h"
#include "util/float_cast.h"
#include "util/number_format.h"
#include "util/thread_pool.h"

namespace kestrine::raster {
namespace {

// Blend2D images are at most this many pixels on a side; larger bands are painted as several
// tiles, each a view into the same buffer.
constexpr uint32_t kMaxTileSide = BL_RUNTIME_MAX_IMAGE_SIZE;
// Curves are flattened and dashes cut within the drawing's box grown by the stroke's reach and
// this many pixels more, so that what is cut off, and its anti-aliased edges, stay out of sight.
constexpr double kWindowMarginPixels = 2;
// Paths taller than this many pixels have their shapes built once for all bands.
constexpr double kSharedPathRows = kBandRows;
// Row lengths of 4 * 536870912 bytes and more cannot be addressed by the rasterizer.
constexpr uint32_t kMaxAddressableWidth = 536870911;

// One image being painted: a tile of a band, or an opacity layer. `pixels` is its memory, in
// premultiplied native 32-bit ARGB words, for the painters that write pixels themselves.
struct Target {
  BLContext* ctx;
  uint32_t* pixels;
  size_t stride;  // in pixels
  int width;
  int height;
  Box whole() const { return {0, 0, width, height}; }
};

// Premultiplied pixels, zeroed, with a context on them: the layer a group is painted into when it
// is translucent or clipped through coverage.
struct Layer {
  std::vector<uint32_t> words;
  BLImage image;
  BLContext ctx;

  Layer(int width, int height)
      : words(static_cast<size_t>(width) * static_cast<size_t>(height), 0),
        image(wrap_pixels(words.data(), width, height, BL_FORMAT_PRGB32, intptr_t{width} * 4)) {
    begin_drawing(ctx, image);
  }
  Target target() {
    return {&ctx, words.data(), static_cast<size_t>(image.width()), image.width(),
            image.height()};
  }
};

// Per-band state: the cache shared by all bands and the fonts opened by this band.
struct BandContext {
  const RenderCache* cache;
  size_t next_prepared = 0;  // in cache->prepared: where the next node visited is looked for
  FontCache fonts;
  size_t depth = 0;  // groups entered on the way to the current node
  GlyphFiller glyphs;
  RasterPath glyph;  // the outline being filled
};

uint64_t saturate(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(value);
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<uint64_t>::max() : sum;
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<uint64_t>::max() : product;
}

// How far a stroke of `width` may reach beyond its path in device pixels: half the width, times
// the longest miter or square-cap corner, times the largest stretch of the transform.
double stroke_reach(double width, const core::Affine& t) {
  return 0.5 * std::fabs(width) * std::max(kMiterLimit, std::sqrt(2.0)) * core::stretch(t) *
         std::sqrt(2.0);
}

// Runs draw(ctx), which paints under the context's transform, on the target under `matrix`,
// within the rectangle of `mask` when there is one.
template <class Draw>
void paint_clipped(Target& target, const BLMatrix2D& matrix, const Mask* mask, Draw&& draw) {
  BLContext& ctx = *target.ctx;
  if (mask != nullptr) {
    ctx.save();
    ctx.resetTransform();
    ctx.clipToRect(mask->rect());
  }
  ctx.setTransform(matrix);
  draw(ctx);
  if (mask != nullptr) ctx.restore();
}

void render_node(Target& target, const core::Node& node, const core::Affine& transform,
                 const Mask* mask, BandContext& context);

// The part of the target a drawing may touch: the target, within the mask's bounds.
Box drawable_area(const Target& target, const Mask* mask) {
  return mask != nullptr ? target.whole().intersect(mask->bounds()) : target.whole();
}

// How far beyond its path the paint of an outline reaches, in device pixels.
double paint_reach(const OutlinePaint& paint, const core::Affine& transform) {
  return paint.stroke ? stroke_reach(paint.stroke->width, transform) : 0.0;
}

// The device box an outline painted with `paint` may touch, within what the target lets it draw.
Box outline_box(const Target& target, const core::Path& path, const OutlinePaint& paint,
                const core::Affine& transform, const Mask* mask) {
  return pixel_box(path_bounds(path, transform), paint_reach(paint, transform))
      .intersect(drawable_area(target, mask));
}

// The device window that matters to an outline drawn within `box` whose paint reaches `reach`
// pixels beyond it (see kWindowMarginPixels).
core::DeviceWindow outline_window(const Box& box, double reach) {
  const double grown = reach + kWindowMarginPixels;
  return {box.x0 - grown, box.y0 - grown, box.x1 + grown, box.y1 + grown};
}

}  // namespace

// A stroke outline shared by all bands, its pieces sorted by the device rows where they start,
// so that each band fills only the pieces that can reach it. Leaving out pieces that do not
// cross a band's rows changes none of its pixels.
class StrokeRows {
 public:
  // `outline` drawn under `transform`. Rows are measured under its linear part: bands differ
  // from each other by a translation only.
  StrokeRows(const BLPath& outline, const core::Affine& transform) {
    struct Piece {
      double top, bottom;
      size_t start, end;  // its commands and vertices in `outline`
    };
    std::vector<Piece> pieces;
    const uint8_t* commands = outline.commandData();
    const BLPoint* vertices = outline.vertexData();
    const size_t size = outline.size();
    size_t k = 0;
    while (k < size) {  // a piece runs from a move-to to the next
      const size_t start = k;
      double top = INFINITY, bottom = -INFINITY;
      do {
        if (commands[k] != BL_PATH_CMD_CLOSE) {
          const double y = transform[1] * vertices[k].x + transform[3] * vertices[k].y;
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
        ++k;
      } while (k < size && commands[k] != BL_PATH_CMD_MOVE);
      if (top <= bottom) pieces.push_back({top, bottom, start, k});
    }
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.top < b.top; });
    // The pieces again, in that order (those without a finite row left out), and the buckets as
    // ranges of them.
    size_t kept = 0;
    for (const Piece& piece : pieces) kept += piece.end - piece.start;
    uint8_t* sorted_commands;
    BLPoint* sorted_vertices;
    if (sorted_.modifyOp(BL_MODIFY_OP_ASSIGN_FIT, kept, &sorted_commands, &sorted_vertices) !=
        BL_SUCCESS) {
      throw std::bad_alloc();
    }
    size_t at = 0;
    for (const Piece& piece : pieces) {
      tallest_ = std::max(tallest_, piece.bottom - piece.top);
      const int64_t row = index(piece.top);
      if (buckets_.empty() || buckets_.back().index != row) {
        buckets_.push_back({row, piece.bottom, at, at});
      }
      Bucket& bucket = buckets_.back();
      bucket.bottom = std::max(bucket.bottom, piece.bottom);
      std::copy(commands + piece.start, commands + piece.end, sorted_commands + at);
      std::copy(vertices + piece.start, vertices + piece.end, sorted_vertices + at);
      at += piece.end - piece.start;
      bucket.end = at;
    }
  }

  // Adds to `path` the pieces that may cross device rows [y0, y1) of a drawing under
  // `transform`.
  void gather(double y0, double y1, const core::Affine& transform, BLPath& path) const {
    const auto before = [](const Bucket& bucket, int64_t row) { return bucket.index < row; };
    auto it = std::lower_bound(buckets_.begin(), buckets_.end(),
                               index(y0 - transform[5] - tallest_), before);
    const auto last = std::lower_bound(it, buckets_.end(), index(y1 - transform[5]) + 1, before);
    // Buckets that reach the rows, as runs of the sorted outline.
    std::vector<BLRange> runs;
    size_t total = 0;
    for (; it != last; ++it) {
      if (it->bottom + transform[5] < y0) continue;
      if (!runs.empty() && runs.back().end == it->start) {
        runs.back().end = it->end;
      } else {
        runs.push_back(BLRange(it->start, it->end));
      }
      total += it->end - it->start;
    }
    if (path.reserve(path.size() + total) != BL_SUCCESS) throw std::bad_alloc();
    for (const BLRange& run : runs) {
      if (path.addPath(sorted_, run) != BL_SUCCESS) throw std::bad_alloc();
    }
  }

 private:
  // The pieces that start in kBucketRows rows, and the lowest row any of them reaches.
  struct Bucket {
    int64_t index;
    double bottom;
    size_t start, end;  // in `sorted_`
  };

  // A quarter of a band: a band then takes few pieces that end above it.
  static constexpr double kBucketRows = kBandRows / 4.0;

  static int64_t index(double y) {
    return static_cast<int64_t>(std::clamp(std::floor(y / kBucketRows), -1e15, 1e15));
  }

  BLPath sorted_;
  double tallest_ = 0;  // piece, in rows
  std::vector<Bucket> buckets_;  // by the first row of their pieces / kBucketRows, ascending
};

// What the rasterizer fills for a path under its node's transform: the area its fill covers and
// its stroke's outline, each left empty when it is not painted; the outline by rows too when the
// shapes are shared by bands.
struct PathShapes {
  BLPath fill;
  BLPath stroke;
  std::optional<StrokeRows> stroke_rows;
};

namespace {

// The shapes of `fill_path` filled and `outline` (the same path, or its dashes) stroked with
// `paint` under `transform`.
PathShapes path_shapes(const RasterPath& fill_path, const RasterPath& outline,
                       const OutlinePaint& paint, const core::Affine& transform) {
  PathShapes shapes;
  if (paint.fill) shapes.fill = to_bl_path(fill_path);
  if (paint.stroke) shapes.stroke = stroke_outline(outline, *paint.stroke, transform);
  return shapes;
}

// Whether a stroke of `paint` along a path whose points lie in the device box `points` covers
// all of `area`: its pen, anywhere in the box, reaches every corner of the area. Such a stroke
// is painted as the area itself, however much larger than the page its outline would be.
//
// Solid strokes with round joins and round or square caps only: they cover every point within
// half their width of the path. A point nearest to the inside of a segment lies in that
// segment's piece; one nearest to a vertex lies on the outer side of its corner, in the sector
// of its round join, or beyond an open end, in its cap. Butt caps and bevels leave such points
// out.
bool pen_covers(const Box& area, const Bounds& points, const OutlinePaint& paint,
                const core::Affine& transform) {
  if (!paint.stroke || !paint.stroke->dash.empty() ||
      paint.stroke->join != BL_STROKE_JOIN_ROUND || paint.stroke->cap == BL_STROKE_CAP_BUTT) {
    return false;
  }
  const double radius = 0.5 * std::fabs(paint.stroke->width) * core::least_stretch(transform);
  double farthest = 0;
  for (double x : {points.x0, points.x1}) {
    for (double y : {points.y0, points.y1}) {
      farthest = std::max({farthest, std::hypot(x - area.x0, y - area.y0),
                           std::hypot(x - area.x1, y - area.y0),
                           std::hypot(x - area.x0, y - area.y1),
                           std::hypot(x - area.x1, y - area.y1)});
    }
  }
  return radius > farthest;  // false when a point is not finite
}

// Paints the fill and then the stroke of `shapes` under `transform`; `box` bounds the drawing.
// A stroke whose pen covers the box (see pen_covers) is painted as the box.
void paint_shapes(Target& target, const PathShapes& shapes, const OutlinePaint& paint,
                  const core::Affine& transform, const Mask* mask, const Box& box,
                  bool pen_covers_box = false) {
  const BLMatrix2D matrix = to_bl_matrix(transform);
  if (!drawable_matrix(matrix)) return;
  if (paint.fill) {
    paint_clipped(target, matrix, mask, [&](BLContext& ctx) {
      ctx.setFillRule(paint.even_odd ? BL_FILL_RULE_EVEN_ODD : BL_FILL_RULE_NON_ZERO);
      ctx.fillPath(shapes.fill, to_bl_color(*paint.fill));
    });
  }
  if (paint.stroke && pen_covers_box) {
    paint_clipped(target, BLMatrix2D::makeIdentity(), mask, [&](BLContext& ctx) {
      ctx.fillRect(BLRectI(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0),
                   to_bl_color(paint.stroke_color));
    });
  } else if (paint.stroke) {
    BLPath near;
    if (shapes.stroke_rows) shapes.stroke_rows->gather(box.y0, box.y1, transform, near);
    const BLPath& outline = shapes.stroke_rows ? near : shapes.stroke;
    paint_clipped(target, matrix, mask, [&](BLContext& ctx) {
      fill_stroke_outline(ctx, outline, paint.stroke_color);
    });
  }
}

// The shapes of `node` painted with `paint`, which has no dashes, under `transform`, its curves
// flattened within `window`; nothing when the path does not convert.
std::optional<PathShapes> windowed_shapes(const core::PathNode& node, const OutlinePaint& paint,
                                          const core::Affine& transform,
                                          const core::DeviceWindow& window) {
  const auto path = flattened_path(node.path, transform, window);
  if (!path) return std::nullopt;
  return path_shapes(*path, *path, paint, transform);
}

// Coverage of a box of the target filled piece by piece, each piece added to what is there as
// the pieces of one nonzero fill add up, so that the pieces together cover what one fill of all
// of them would.
class PieceCoverage {
 public:
  explicit PieceCoverage(const Box& box)
      : box_(box),
        bytes_(static_cast<size_t>(box.x1 - box.x0) * static_cast<size_t>(box.y1 - box.y0), 0),
        image_(wrap_pixels(bytes_.data(), box.x1 - box.x0, box.y1 - box.y0, BL_FORMAT_A8,
                           box.x1 - box.x0)) {
    begin_drawing(ctx_, image_);
    ctx_.setCompOp(BL_COMP_OP_PLUS);
    ctx_.setFillRule(BL_FILL_RULE_NON_ZERO);
  }

  // Adds the nonzero fill of `outline` under `matrix` (device pixels of the target).
  void add(const BLPath& outline, BLMatrix2D matrix) {
    matrix.postTranslate(-box_.x0, -box_.y0);
    ctx_.setTransform(matrix);
    ctx_.fillPath(outline, BLRgba32(0xFFFFFFFFu));
  }

  // Paints `color` through the coverage onto `target`, within `mask`.
  void paint(Target& target, const core::Color& color, const Mask* mask) {
    ctx_.end();
    paint_clipped(target, BLMatrix2D::makeIdentity(), mask, [&](BLContext& ctx) {
      ctx.fillMask(BLPointI(box_.x0, box_.y0), image_, to_bl_color(color));
    });
  }

 private:
  Box box_;
  std::vector<uint8_t> bytes_;
  BLImage image_;
  BLContext ctx_;
};

// Strokes the dashes of `node` with `paint` under `transform`, cut within `window`, onto the
// target within `box`. The dashes are cut, stroked and filled a piece at a time, so that a line
// of millions of dashes needs the memory of a piece and of the box rather than of the line.
// One piece is filled as it is; several are filled into coverage of the box first, through
// which the colour is painted once, so that dashes of two pieces that cross are blended once,
// as those of one piece are.
void paint_dashes(Target& target, const core::PathNode& node, const OutlinePaint& paint,
                  const core::Affine& transform, const Mask* mask, const Box& box,
                  const core::DeviceWindow& window) {
  const BLMatrix2D matrix = to_bl_matrix(transform);
  std::optional<BLPath> held;  // the last piece's outline, not yet filled
  std::optional<PieceCoverage> coverage;
  dash_pieces(node.path, *paint.stroke, transform, window, [&](core::Path& dashes) {
    const auto piece = to_raster_path(dashes);
    if (!piece) return;
    if (held) {
      if (!coverage) coverage.emplace(box);
      coverage->add(*held, matrix);
    }
    held = stroke_outline(*piece, *paint.stroke, transform);
  });
  if (!held) return;
  if (coverage) {
    coverage->add(*held, matrix);
    coverage->paint(target, paint.stroke_color, mask);
    return;
  }
  paint_clipped(target, matrix, mask, [&](BLContext& ctx) {
    fill_stroke_outline(ctx, *held, paint.stroke_color);
  });
}

// The paint of a path node under `transform`, a dash pattern finer than the pixels resolved.
OutlinePaint path_paint(const core::PathNode& node, const core::Affine& transform) {
  OutlinePaint paint = outline_paint(node.fill, node.even_odd, node.stroke);
  resolve_fine_dashes(paint, transform);
  return paint;
}

// The shapes of a path that would otherwise be built again in each of the bands it spans, its
// curves flattened within the page rather than a band. Not of a dashed one: its dashes across
// the whole page could be far more than a band's at a time.
std::shared_ptr<const PathShapes> shared_path_shapes(const core::PathNode& node,
                                                     const core::Affine& transform,
                                                     const Bounds& bounds, const Box& page) {
  const OutlinePaint paint = path_paint(node, transform);
  if (!paint.paints_anything() || (paint.stroke && !paint.stroke->dash.empty()) ||
      !drawable_matrix(to_bl_matrix(transform))) {
    return nullptr;
  }
  if (!(bounds.y1 - bounds.y0 > kSharedPathRows)) return nullptr;
  const double reach = paint_reach(paint, transform);
  const Box box = pixel_box(bounds, reach).intersect(page);
  if (box.empty()) return nullptr;
  auto shapes = windowed_shapes(node, paint, transform, outline_window(box, reach));
  if (!shapes) return nullptr;
  auto shared = std::make_shared<PathShapes>(std::move(*shapes));
  if (paint.stroke) shared->stroke_rows.emplace(shared->stroke, transform);
  return shared;
}

// What the cache prepared for `node`, or null. A band visits nodes in the order they were
// prepared in, passing over some, so it finds them all in one pass forward; a node not found
// (which the order rules out) leaves the pass where it was.
const Prepared* prepared_for(BandContext& context, const void* node) {
  if (context.cache == nullptr) return nullptr;
  const std::vector<Prepared>& all = context.cache->prepared;
  for (size_t k = context.next_prepared; k < all.size(); ++k) {
    if (all[k].node == node) {
      context.next_prepared = k + 1;
      return &all[k];
    }
  }
  return nullptr;
}

void render_path(Target& target, const core::PathNode& node, const core::Affine& transform,
                 const Mask* mask, BandContext& context) {
  const OutlinePaint paint = path_paint(node, transform);
  if (!paint.paints_anything()) return;
  const Prepared* prepared = prepared_for(context, &node);
  const PathShapes* shared = prepared != nullptr ? prepared->shapes.get() : nullptr;
  // Bands repaint every node: reject the ones that cannot reach this band before converting.
  const Bounds bounds = prepared == nullptr ? path_bounds(node.path, transform)
                                            : Bounds{prepared->linear_bounds.x0 + transform[4],
                                                     prepared->linear_bounds.y0 + transform[5],
                                                     prepared->linear_bounds.x1 + transform[4],
                                                     prepared->linear_bounds.y1 + transform[5]};
  const double reach = paint_reach(paint, transform);
  const Box area = drawable_area(target, mask);
  const Box box = pixel_box(bounds, reach).intersect(area);
  if (box.empty() || !drawable_matrix(to_bl_matrix(transform))) return;
  if (pen_covers(area, bounds, paint, transform)) {
    OutlinePaint fill_only = paint;
    fill_only.stroke.reset();
    if (auto shapes = windowed_shapes(node, fill_only, transform, outline_window(box, 0))) {
      paint_shapes(target, *shapes, paint, transform, mask, box, true);
    }
    return;
  }
  if (shared != nullptr) {
    paint_shapes(target, *shared, paint, transform, mask, box);
    return;
  }
  const core::DeviceWindow window = outline_window(box, reach);
  if (!paint.stroke || paint.stroke->dash.empty()) {
    if (auto shapes = windowed_shapes(node, paint, transform, window)) {
      paint_shapes(target, *shapes, paint, transform, mask, box);
    }
    return;
  }
  OutlinePaint fill_only = paint;
  fill_only.stroke.reset();
  const auto shapes = windowed_shapes(node, fill_only, transform, window);
  if (!shapes) return;
  paint_shapes(target, *shapes, fill_only, transform, mask, box);
  paint_dashes(target, node, paint, transform, mask, box, window);
}

// The stamps of a series, or nothing when it is drawn marker by marker.
std::shared_ptr<const StampTiles> marker_stamps(const core::MarkersNode& node,
                                                const core::Affine& transform) {
  if (node.positions.size() <= kStampThreshold) return nullptr;
  // A marker larger than a tile is drawn marker by marker; the window keeps its flattening small.
  const double reach = kMaxTile + kWindowMarginPixels;
  auto outline = flattened_path(node.marker, {transform[0], transform[1], transform[2],
                                              transform[3], 0, 0},
                                {-reach, -reach, reach, reach});
  if (!outline) return nullptr;
  return build_stamp_tiles(*outline, outline_paint(node.fill, node.even_odd, node.stroke),
                           node.colors.has_value(), transform);
}

// Each marker as an ordinary path, filled with its own colour when the series has them. The
// shapes are built once for all of them, under the linear part of the transform and within a
// window that holds what any of them can show.
void draw_markers(Target& target, const core::MarkersNode& node, OutlinePaint paint,
                  const core::Affine& transform, const Mask* mask) {
  const Box area = drawable_area(target, mask);
  if (area.empty()) return;
  Bounds centres;
  for (const core::Point& at : node.positions) centres.add(transform, at.x, at.y);
  if (!(centres.x0 <= centres.x1 && centres.y0 <= centres.y1)) return;  // none is finite
  const core::Affine linear{transform[0], transform[1], transform[2], transform[3], 0, 0};
  const core::DeviceWindow around = outline_window(area, paint_reach(paint, linear));
  const auto outline = flattened_path(node.marker, linear,
                                      {around.x0 - centres.x1, around.y0 - centres.y1,
                                       around.x1 - centres.x0, around.y1 - centres.y0});
  if (!outline || !drawable_matrix(to_bl_matrix(transform))) return;
  // A pen that covers the area wherever the outline passes is painted as the area.
  const Bounds reach = path_bounds(node.marker, linear);
  const bool covers = pen_covers(area,
                                 {centres.x0 + reach.x0, centres.y0 + reach.y0,
                                  centres.x1 + reach.x1, centres.y1 + reach.y1},
                                 paint, linear);
  if (node.colors) paint.fill = node.colors->front();  // so that the fill's shape is built
  OutlinePaint built = paint;
  if (covers) built.stroke.reset();
  const PathShapes shapes = path_shapes(*outline, *outline, built, linear);
  for (size_t i = 0; i < node.positions.size(); ++i) {
    const core::Point at = node.positions[i];
    const core::Affine placed = core::compose(transform, {1, 0, 0, 1, at.x, at.y});
    if (node.colors) paint.fill = (*node.colors)[i];
    const Box box = outline_box(target, node.marker, paint, placed, mask);
    if (!box.empty()) paint_shapes(target, shapes, paint, placed, mask, box, covers);
  }
}

// Runs draw(pixels, coverage) straight on the target's pixels and the mask's coverage (null
// without a mask), after the rasterizer has finished what it was given.
template <class Draw>
void draw_into_pixels(Target& target, const Mask* mask, Draw&& draw) {
  target.ctx->flush(BL_CONTEXT_FLUSH_SYNC);
  const PixelTarget pixels{target.pixels, target.width, target.height, target.stride};
  std::optional<CoverageMask> coverage;
  if (mask != nullptr) {
    coverage = CoverageMask{mask->coverage(), static_cast<size_t>(target.width)};
  }
  draw(pixels, coverage ? &*coverage : nullptr);
}

void stamp_into(Target& target, const core::MarkersNode& node, const StampTiles& stamps,
                const core::Affine& transform, const Mask* mask) {
  draw_into_pixels(target, mask, [&](const PixelTarget& pixels, const CoverageMask* coverage) {
    stamp_markers(pixels, node, stamps, transform, coverage);
  });
}

void render_image(Target& target, const core::ImageNode& node, const core::Affine& transform,
                  const Mask* mask, const RenderCache* cache) {
  draw_into_pixels(target, mask, [&](const PixelTarget& pixels, const CoverageMask* coverage) {
    draw_image(pixels, coverage, node, transform, cache);
  });
}

void render_markers(Target& target, const core::MarkersNode& node, const core::Affine& transform,
                    const Mask* mask, BandContext& context) {
  if (node.colors && node.colors->size() != node.positions.size()) {
    throw Panic("a marker series has " + std::to_string(node.colors->size()) +
                " colours for " + std::to_string(node.positions.size()) + " positions");
  }
  const Prepared* prepared = prepared_for(context, &node);
  const OutlinePaint paint = outline_paint(node.fill, node.even_odd, node.stroke);
  if (node.positions.empty() || !paint.paints_anything()) return;
  std::shared_ptr<const StampTiles> stamps;
  if (context.cache == nullptr) {
    stamps = marker_stamps(node, transform);
  } else if (prepared != nullptr) {
    stamps = prepared->stamps;
  }
  if (stamps) {
    stamp_into(target, node, *stamps, transform, mask);
  } else {
    draw_markers(target, node, paint, transform, mask);
  }
}

// Where the glyphs of a run may draw: the face's glyph box, placed at glyph origins. Bands
// repaint every node, so runs and glyphs away from a band are passed over before any outline
// is read; a face without a usable box is always drawn.
class GlyphReach {
 public:
  GlyphReach(const core::TextNode& node, const core::GlyphRun& run, const text::OpenedFace& face,
             const core::Affine& transform)
      : node_(node), transform_(transform), known_(face.glyph_box().has_value()) {
    if (!known_) return;
    const text::GlyphBox& box = *face.glyph_box();
    const double s = static_cast<double>(run.size) / face.upem();
    ink_x_[0] = box.x_min * s, ink_x_[1] = box.x_max * s;
    ink_y_[0] = -box.y_max * s, ink_y_[1] = -box.y_min * s;  // the page is y-down
  }

  // Whether a glyph with its origin anywhere in `origins` (relative to the node) may touch
  // `area`.
  bool reaches(const Bounds& origins, const Box& area) const {
    if (!known_) return true;
    Bounds b;
    for (double x : {origins.x0, origins.x1}) {
      for (double y : {origins.y0, origins.y1}) {
        for (double dx : ink_x_) {
          for (double dy : ink_y_) b.add(transform_, node_.x + x + dx, node_.y + y + dy);
        }
      }
    }
    return !pixel_box(b, 1).intersect(area).empty();
  }

 private:
  const core::TextNode& node_;
  const core::Affine& transform_;
  bool known_;
  double ink_x_[2] = {0, 0};
  double ink_y_[2] = {0, 0};
};

void render_text(Target& target, const core::TextNode& node, const core::Affine& transform,
                 const Mask* mask, BandContext& context) {
  if (!drawable_matrix(to_bl_matrix(transform))) return;
  const Box area = drawable_area(target, mask);
  if (area.empty()) return;
  auto run_reaches = [&](const core::GlyphRun& run) {
    Bounds origins;
    for (const auto& glyph : run.glyphs) origins.add(core::kIdentity, glyph.x, glyph.y);
    return GlyphReach(node, run, context.fonts.face(run.font), transform).reaches(origins, area);
  };
  // Most nodes miss a given band: they leave its pixels alone.
  if (std::none_of(node.runs.begin(), node.runs.end(), run_reaches)) return;
  draw_into_pixels(target, mask, [&](const PixelTarget& pixels, const CoverageMask* coverage) {
    for (const auto& run : node.runs) {
      if (!run_reaches(run)) continue;
      const text::OpenedFace& face = context.fonts.face(run.font);
      const GlyphReach reach(node, run, face, transform);
      for (const auto& glyph : run.glyphs) {
        Bounds origin;
        origin.add(core::kIdentity, glyph.x, glyph.y);
        if (!reach.reaches(origin, area)) continue;
        const float ox = to_float(node.x + glyph.x);
        const float oy = to_float(node.y + glyph.y);
        if (!glyph_outline(face.font(), glyph.glyph_id, run.size, ox, oy, context.glyph)) {
          continue;
        }
        context.glyphs.fill(pixels, coverage, {area.y0, area.y1}, context.glyph, transform,
                            node.color);
      }
    }
  });
}

// A translucent group, or one clipped by coverage, is painted into a layer of the area it may
// touch and then composited at its opacity, through its coverage. Inside the layer an enclosing
// rectangle still clips the drawings; a coverage clip lies within it anyway, and the rectangle
// clips the compositing.
void render_group(Target& target, const core::Group& group, const core::Affine& transform,
                  const Mask* mask, BandContext& context) {
  const core::Affine inner = core::compose(transform, group.transform);
  // A singular or non-finite transform collapses everything inside to nothing visible.
  if (!drawable_matrix(to_bl_matrix(inner))) return;
  const core::GroupLevel level(context.depth);
  GroupClip clip;
  if (group.clip) clip = clip_mask(target.width, target.height, *group.clip, inner, mask);
  const Mask* active = clip.rect ? clip.rect.get() : mask;
  const Box area = clip.coverage ? clip.coverage->bounds : drawable_area(target, active);
  if (area.empty()) return;
  if (!clip.coverage && !(group.opacity < 1.0f)) {
    for (const auto& child : group.children) render_node(target, child, inner, active, context);
    return;
  }
  Layer layer(area.x1 - area.x0, area.y1 - area.y0);
  Target layer_target = layer.target();
  core::Affine shifted = inner;
  shifted[4] -= area.x0;
  shifted[5] -= area.y0;
  std::optional<Mask> within;  // the rectangle in the layer's pixels
  if (!clip.coverage && active != nullptr) {
    const BLRect& r = active->rect();
    within.emplace(layer_target.width, layer_target.height,
                   BLRect(r.x - area.x0, r.y - area.y0, r.w, r.h));
  }
  for (const auto& child : group.children) {
    render_node(layer_target, child, shifted, within ? &*within : nullptr, context);
  }
  layer.ctx.end();
  BLContext& ctx = *target.ctx;
  ctx.setGlobalAlpha(std::clamp(static_cast<double>(group.opacity), 0.0, 1.0));
  if (clip.coverage) {
    BLPattern pattern(layer.image);
    pattern.translate(area.x0, area.y0);
    paint_clipped(target, BLMatrix2D::makeIdentity(), mask, [&](BLContext& c) {
      c.fillMask(BLPointI(area.x0, area.y0), clip.coverage->image, pattern);
    });
  } else {
    ctx.resetTransform();
    ctx.blitImage(BLPointI(area.x0, area.y0), layer.image);
  }
  ctx.setGlobalAlpha(1.0);
}

void render_node(Target& target, const core::Node& node, const core::Affine& transform,
                 const Mask* mask, BandContext& context) {
  std::visit(core::NodeVisitor{
                 [&](const core::PathNode& path) {
                   render_path(target, path, transform, mask, context);
                 },
                 [&](const core::TextNode& text) {
                   render_text(target, text, transform, mask, context);
                 },
                 [&](const core::ImageNode& image) {
                   render_image(target, image, transform, mask, context.cache);
                 },
                 [&](const core::MarkersNode& markers) {
                   render_markers(target, markers, transform, mask, context);
                 },
                 [&](const core::Group& group) {
                   render_group(target, group, transform, mask, context);
                 }},
             node.value);
}

// Blend2D's PRGB32 is a native-endian 32-bit word; the pixmap is R, G, B, A bytes.
void to_rgba_bytes(uint8_t* data, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t* p = data + 4 * i;
    uint32_t argb;
    std::memcpy(&argb, p, 4);
    // The bytes R, G, B, A read back as a native word: a rotation on big-endian machines, an
    // exchange of the outer colour bytes on little-endian ones. Whole words let the compiler
    // convert many pixels per instruction.
    uint32_t rgba = std::endian::native == std::endian::big
                        ? (argb << 8) | (argb >> 24)
                        : (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
    std::memcpy(p, &rgba, 4);
  }
}

// Paints rows [row0, row0 + rows) of the page: background, then every root node.
void paint_band(Pixmap& page, uint32_t row0, uint32_t rows, bool transparent,
                const std::vector<core::Node>& root, const core::Affine& transform,
                const RenderCache* cache) {
  const size_t stride = static_cast<size_t>(page.width) * 4;
  uint8_t* band = page.data() + stride * row0;
  std::memset(band, transparent ? 0 : 255, stride * rows);
  BandContext context{cache, {}};
  for (uint32_t ty = 0; ty < rows; ty += kMaxTileSide) {
    uint32_t tile_rows = std::min(kMaxTileSide, rows - ty);
    for (uint32_t tx = 0; tx < page.width; tx += kMaxTileSide) {
      uint32_t tile_cols = std::min(kMaxTileSide, page.width - tx);
      BLImage image = wrap_pixels(band + stride * ty + 4 * static_cast<size_t>(tx),
                                  static_cast<int>(tile_cols), static_cast<int>(tile_rows),
                                  BL_FORMAT_PRGB32, static_cast<intptr_t>(stride));
      BLContext ctx;
      begin_drawing(ctx, image);
      Target target{&ctx,
                    reinterpret_cast<uint32_t*>(band + stride * ty + 4 * static_cast<size_t>(tx)),
                    stride / 4, static_cast<int>(tile_cols), static_cast<int>(tile_rows)};
      core::Affine shifted = transform;
      shifted[4] -= tx;
      shifted[5] -= static_cast<double>(row0) + ty;
      context.next_prepared = 0;  // each tile visits every node again
      for (const auto& node : root) render_node(target, node, shifted, nullptr, context);
      ctx.end();
    }
  }
  to_rgba_bytes(band, static_cast<size_t>(page.width) * rows);
}

uint32_t pixel_size(double points, double scale) {
  double pixels = std::round(points * scale);  // half away from zero
  if (!(pixels >= 1)) return 1;
  return pixels > 4294967295.0 ? 4294967295u : static_cast<uint32_t>(pixels);
}

// The work estimate of `nodes`, `depth` groups down.
uint64_t nodes_work(const std::vector<core::Node>& nodes, const core::Affine& transform,
                    size_t& depth) {
  uint64_t work = 0;
  for (const auto& node : nodes) {
    const uint64_t term = std::visit(
        core::NodeVisitor{
            [&](const core::PathNode& path) -> uint64_t {
              if (path.path.empty()) return 0;
              double height = std::max(1.0, path_bounds(path.path, transform).height());
              return saturate(static_cast<double>(path.path.size()) * height);
            },
            [&](const core::TextNode& text) {
              uint64_t sum = 0;
              for (const auto& run : text.runs) {
                double per_glyph = std::max(1.0, run.size * std::fabs(transform[3]));
                sum = saturating_add(sum,
                                     saturate(static_cast<double>(run.glyphs.size()) * per_glyph));
              }
              return sum;
            },
            [&](const core::ImageNode& image) {
              Bounds b;
              b.add(transform, image.x0, image.y0);
              b.add(transform, image.x1, image.y0);
              b.add(transform, image.x0, image.y1);
              b.add(transform, image.x1, image.y1);
              return saturate(b.width() * b.height()) / 32;
            },
            [&](const core::MarkersNode& markers) {
              Bounds b = path_bounds(markers.marker, transform);
              double area = std::max(1.0, b.width()) * std::max(1.0, b.height());
              return saturating_mul(saturate(area), markers.positions.size());
            },
            [&](const core::Group& group) {
              const core::GroupLevel level(depth);
              return nodes_work(group.children, core::compose(transform, group.transform), depth);
            }},
        node.value);
    work = saturating_add(work, term);
  }
  return work;
}

// A path or marker series whose preparation the bands would otherwise each repeat, with the
// transform it is drawn under.
struct Preparation {
  const core::Node* node;
  core::Affine transform;
};

// Fills `cache` with the images every band would otherwise resample, and `preparations` with
// the paths and marker series to prepare, `depth` groups down.
void collect_preparations(const std::vector<core::Node>& nodes, const core::Affine& transform,
                          RenderCache& cache, std::vector<Preparation>& preparations,
                          size_t& depth) {
  for (const auto& node : nodes) {
    std::visit(core::NodeVisitor{
                   [&](const core::PathNode&) { preparations.push_back({&node, transform}); },
                   [](const core::TextNode&) {},  // glyphs are drawn per band
                   [&](const core::ImageNode& image) {
                     add_image_cache_entry(image, transform, cache.images);
                   },
                   [&](const core::MarkersNode&) { preparations.push_back({&node, transform}); },
                   [&](const core::Group& group) {
                     const core::GroupLevel level(depth);
                     collect_preparations(group.children,
                                          core::compose(transform, group.transform), cache,
                                          preparations, depth);
                   }},
               node.value);
  }
}

// Fills `cache` with the preparations every band of the `page` would otherwise repeat, made on
// all workers.
void build_render_cache(const std::vector<core::Node>& root, const core::Affine& transform,
                        const Box& page, RenderCache& cache) {
  std::vector<Preparation> preparations;
  size_t depth = 0;
  collect_preparations(root, transform, cache, preparations, depth);
  std::vector<std::shared_ptr<const PathShapes>> shapes(preparations.size());
  std::vector<Bounds> linear(preparations.size());
  std::vector<std::shared_ptr<const StampTiles>> stamps(preparations.size());
  parallel_for_each_index(preparations.size(), [&](size_t i) {
    const Preparation& p = preparations[i];
    if (const auto* path = std::get_if<core::PathNode>(&p.node->value)) {
      const Bounds b = path_bounds(path->path, p.transform);
      shapes[i] = shared_path_shapes(*path, p.transform, b, page);
      linear[i] = {b.x0 - p.transform[4], b.y0 - p.transform[5], b.x1 - p.transform[4],
                   b.y1 - p.transform[5]};
    } else {
      stamps[i] = marker_stamps(std::get<core::MarkersNode>(p.node->value), p.transform);
    }
  });
  cache.prepared.reserve(preparations.size());
  for (size_t i = 0; i < preparations.size(); ++i) {
    const core::Node& node = *preparations[i].node;
    const void* key =
        std::visit([](const auto& kind) -> const void* { return &kind; }, node.value);
    cache.prepared.push_back({key, std::move(shapes[i]), linear[i], std::move(stamps[i])});
  }
}

// The most buffers of up to the target's size (clip masks and layers) a render holds at once.
size_t layer_depth(const std::vector<core::Node>& nodes, size_t& depth) {
  size_t deepest = 0;
  for (const auto& node : nodes) {
    const auto* group = std::get_if<core::Group>(&node.value);
    if (group == nullptr) continue;
    const core::GroupLevel level(depth);
    const size_t own = (group->clip ? 1 : 0) + (group->opacity < 1.0f ? 1 : 0);
    deepest = std::max(deepest, own + layer_depth(group->children, depth));
  }
  return deepest;
}

}  // namespace

uint64_t scene_work(const std::vector<core::Node>& nodes, const core::Affine& transform) {
  size_t depth = 0;
  return nodes_work(nodes, transform, depth);
}

Pixmap render_pixmap(const core::Scene& scene, bool transparent, double scale,
                     const RenderOptions& options) {
  const double s = std::isfinite(scale) && scale > 0 ? scale : 1.0;
  const uint32_t width = pixel_size(scene.width(), s);
  const uint32_t height = pixel_size(scene.height(), s);
  const double bytes = static_cast<double>(width) * height * 4;
  if (bytes > kRasterByteLimit) {
    throw ValueError("raster would be " + std::to_string(width) + " x " +
                     std::to_string(height) + " px (" + fixed_decimals(bytes / 1e9, 1) +
                     " GB, limit " + fixed_decimals(kRasterByteLimit / 1e9, 0) +
                     " GB); reduce the figure size or the dpi");
  }
  if (width > kMaxAddressableWidth) {
    throw ValueError("cannot allocate a " + std::to_string(width) + " x " +
                     std::to_string(height) + " px raster");
  }
  // Not filled here: every band paints its background first. The limit above keeps the
  // product in range.
  Pixmap page{width, height, large_array<uint8_t>(*checked_mul(width, height, 4))};
  const core::Affine device{s, 0, 0, s, 0, 0};

  uint32_t bands = 1;
  RenderCache cache;
  const uint32_t band_candidates = (height + kBandRows - 1) / kBandRows;
  if (options.allow_bands && static_cast<double>(width) * height >= kBandMinPixels &&
      band_candidates >= 2 && scene_work(scene.root(), device) >= kBandMinWork) {
    bands = band_candidates;
  }
  // Nested masks and layers may each be as large as the target: bands keep them small.
  size_t depth = 0;
  if (static_cast<double>(layer_depth(scene.root(), depth)) * bytes > kLayerByteBudget) {
    bands = band_candidates;
  }
  // Built once, whichever rule chose the bands, and only read while they run.
  if (bands > 1) {
    build_render_cache(scene.root(), device,
                       {0, 0, static_cast<int>(width), static_cast<int>(height)}, cache);
  }
  const uint32_t rows = (height + bands - 1) / bands;
  if (bands == 1) {
    paint_band(page, 0, height, transparent, scene.root(), device, nullptr);
  } else {
    parallel_for_each_index(bands, [&](size_t band) {
      uint32_t row0 = static_cast<uint32_t>(band) * rows;
      if (row0 >= height) return;
      paint_band(page, row0, std::min(rows, height - row0), transparent, scene.root(), device,
                 &cache);
    });
  }
  return page;
}

}  // namespace kestrine::raster
