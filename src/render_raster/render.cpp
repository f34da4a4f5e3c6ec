#include "render_raster/render.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "render_raster/far_geometry.h"
#include "render_raster/glyph_fill.h"
#include "render_raster/glyph_pen.h"
#include "render_raster/image_draw.h"
#include "render_raster/long_stroke.h"
#include "render_raster/raster_path.h"
#include "render_raster/stamp.h"
#include "util/checked_size.h"
#include "util/errors.h"
#include "util/float_cast.h"
#include "util/number_format.h"
#include "util/thread_pool.h"

namespace kestrine::raster {
namespace {

// cairo image surfaces are at most this many pixels on a side; larger bands are painted as
// several tiles, each a view into the same buffer.
constexpr uint32_t kMaxTileSide = 32767;
// Row lengths of 4 * 536870912 bytes and more cannot be addressed by the rasterizer.
constexpr uint32_t kMaxAddressableWidth = 536870911;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// cairo reports a failed allocation as a surface in an error state, whose pixels are absent;
// that becomes MemoryError instead of a crash further down.
Surface checked(cairo_surface_t* surface) {
  Surface owned(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) throw std::bad_alloc();
  return owned;
}

Surface new_surface(cairo_format_t format, int width, int height) {
  return checked(cairo_image_surface_create(format, width, height));
}

// An integer device-space box [x0, x1) x [y0, y1).
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  Box intersect(const Box& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

// An 8-bit coverage mask of the target's size; `bounds` holds every non-zero byte.
struct Mask {
  Surface surface;
  Box bounds;
};

// One surface being painted: a tile of a band, or an opacity layer.
struct Target {
  cairo_t* cr;
  int width;
  int height;
  Box whole() const { return {0, 0, width, height}; }
};

// Per-band state: the cache shared by all bands and the fonts opened by this band.
struct BandContext {
  const RenderCache* cache;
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

// Device-space bounds of points under a transform.
struct Bounds {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  void add(const core::Affine& t, double x, double y) {
    double dx = t[0] * x + t[2] * y + t[4];
    double dy = t[1] * x + t[3] * y + t[5];
    x0 = std::min(x0, dx);
    x1 = std::max(x1, dx);
    y0 = std::min(y0, dy);
    y1 = std::max(y1, dy);
  }
  double width() const { return x1 > x0 ? x1 - x0 : 0; }
  double height() const { return y1 > y0 ? y1 - y0 : 0; }
};

Bounds path_bounds(const core::Path& path, const core::Affine& t) {
  Bounds b;
  for (const auto& e : path) {
    for (int k = 0; k < e.point_count(); ++k) b.add(t, e.p[k].x, e.p[k].y);
  }
  return b;
}

// The pixel box around device bounds grown by `margin` pixels (plus one for anti-aliasing).
Box pixel_box(const Bounds& b, double margin) {
  constexpr int kFar = 1000000000;  // far beyond any target, and still safe to add margins to
  auto clamp_int = [](double v) { return to_int_clamped(v, -kFar, kFar); };
  if (!(b.x0 <= b.x1 && b.y0 <= b.y1)) return {};
  return {clamp_int(std::floor(b.x0 - margin)) - 1, clamp_int(std::floor(b.y0 - margin)) - 1,
          clamp_int(std::ceil(b.x1 + margin)) + 1, clamp_int(std::ceil(b.y1 + margin)) + 1};
}

// How far a stroke of `width` may reach beyond its path in device pixels: half the width, times
// the longest miter or square-cap corner, times the largest stretch of the transform.
double stroke_reach(double width, const core::Affine& t) {
  double stretch = std::max(std::hypot(t[0], t[1]), std::hypot(t[2], t[3])) * std::sqrt(2.0);
  return 0.5 * std::fabs(width) * std::max(kMiterLimit, std::sqrt(2.0)) * stretch;
}

// Fills or strokes the current path (already set under the current matrix) with `color`, through
// `mask`. Masked drawing paints into a group no larger than the drawing and the mask's bounds,
// then composites the group through the mask.
// `box` bounds the drawing in device pixels.
void paint_path(Target& target, const core::Color& color, bool stroke, const Mask* mask,
                const Box& box) {
  cairo_t* cr = target.cr;
  if (mask == nullptr) {
    set_color(cr, color);
    stroke ? cairo_stroke(cr) : cairo_fill(cr);
    return;
  }
  if (box.empty()) {
    cairo_new_path(cr);
    return;
  }
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
  cairo_clip(cr);
  cairo_push_group(cr);
  cairo_set_matrix(cr, &matrix);
  cairo_append_path(cr, path);
  set_color(cr, color);
  stroke ? cairo_stroke(cr) : cairo_fill(cr);
  cairo_pop_group_to_source(cr);
  cairo_identity_matrix(cr);
  cairo_mask_surface(cr, mask->surface.get(), 0, 0);
  cairo_restore(cr);
  cairo_path_destroy(path);
}

void render_node(Target& target, const core::Node& node, const core::Affine& transform,
                 const Mask* mask, BandContext& context);

// The target grown by `margin` device pixels on every side.
DeviceWindow around(const Target& target, double margin) {
  return {-margin, -margin, target.width + margin, target.height + margin};
}

// Sets the current path of `cr` to the fill outline of `path`: under `matrix` when the
// rasterizer can take it whole, else cut to the target and under the identity matrix. Returns
// false when nothing of it is left to fill.
bool set_fill_path(cairo_t* cr, const RasterPath& path, const cairo_matrix_t& matrix,
                   const Target& target) {
  cairo_set_matrix(cr, &matrix);
  if (set_path(cr, path)) return true;
  cairo_identity_matrix(cr);
  // Two pixels of margin keep the anti-aliased edges of the target exact.
  return set_clipped_fill_path(cr, path, matrix, around(target, 2));
}

// The part of the target a drawing may touch: the target, within the mask's bounds.
Box drawable_area(const Target& target, const Mask* mask) {
  return mask != nullptr ? target.whole().intersect(mask->bounds) : target.whole();
}

// The device box an outline painted with `paint` may touch, within what the target lets it draw.
Box outline_box(const Target& target, const core::Path& path, const OutlinePaint& paint,
                const core::Affine& transform, const Mask* mask) {
  const double reach = paint.stroke ? stroke_reach(paint.stroke->width, transform) : 0.0;
  return pixel_box(path_bounds(path, transform), reach).intersect(drawable_area(target, mask));
}

// Strokes a cut stroke under `transform` within `box`.
void stroke_cut_within(Target& target, const CutStroke& cut, const OutlinePaint& paint,
                       const core::Affine& transform, const Mask* mask, const Box& box) {
  stroke_cut(target.cr, cut, *paint.stroke, paint.stroke_color, to_cairo_matrix(transform),
             mask != nullptr ? mask->surface.get() : nullptr, {box.x0, box.y0, box.x1, box.y1},
             stroke_reach(paint.stroke->width, transform));
}

// Fills, then strokes, a converted outline under `transform`; `box` bounds the drawing. A long
// stroke comes cut in `cut` when a banded render cut it before its bands started.
void paint_outline(Target& target, const RasterPath& path, const OutlinePaint& paint,
                   const core::Affine& transform, const Mask* mask, const Box& box,
                   const CutStroke* cut) {
  cairo_matrix_t matrix = to_cairo_matrix(transform);
  if (!drawable_matrix(matrix)) return;
  cairo_t* cr = target.cr;
  if (paint.fill) {
    cairo_set_fill_rule(cr, paint.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (set_fill_path(cr, path, matrix, target)) paint_path(target, *paint.fill, false, mask, box);
  }
  if (paint.stroke) {
    const RasterStroke& stroke = *paint.stroke;
    std::optional<CutStroke> cut_here;
    if (auto runs = cut == nullptr ? long_polyline_runs(path, matrix) : std::nullopt) {
      cut = &cut_here.emplace(cut_stroke(*runs, stroke, matrix));
    }
    if (cut != nullptr) {
      stroke_cut_within(target, *cut, paint, transform, mask, box);
      return;
    }
    cairo_set_matrix(cr, &matrix);
    if (set_path(cr, path)) {
      apply_stroke(cr, stroke, 0);
      paint_path(target, paint.stroke_color, true, mask, box);
      return;
    }
    // Too far for the rasterizer as a whole: stroke the runs that reach the target.
    DeviceWindow window = around(target, stroke_reach(stroke.width, transform) + 2);
    if (!window_in_range(window)) return;
    const CutStroke runs =
        cut_stroke(clipped_stroke_runs(path, matrix, window, !stroke.dash.empty()), stroke, matrix);
    stroke_cut_within(target, runs, paint, transform, mask, box);
  }
}

// The cut of a long stroked path made before the bands started, if any.
const CutStroke* cached_cut(const RenderCache* cache, const core::PathNode& node) {
  if (cache == nullptr) return nullptr;
  auto found = cache->strokes.find(&node);
  return found != cache->strokes.end() ? found->second.get() : nullptr;
}

void render_path(Target& target, const core::PathNode& node, const core::Affine& transform,
                 const Mask* mask, const RenderCache* cache) {
  const OutlinePaint paint = outline_paint(node.fill, node.even_odd, node.stroke);
  if (!paint.paints_anything()) return;
  // Bands repaint every node: reject the ones that cannot reach this band before converting.
  const Box box = outline_box(target, node.path, paint, transform, mask);
  if (box.empty()) return;
  const CutStroke* cut = cached_cut(cache, node);
  if (cut != nullptr && !paint.fill) {
    stroke_cut_within(target, *cut, paint, transform, mask, box);
    return;
  }
  auto path = to_raster_path(node.path);
  if (!path) return;
  paint_outline(target, *path, paint, transform, mask, box, cut);
}

// The stamps of a series, or nothing when it is drawn marker by marker.
std::shared_ptr<const StampTiles> marker_stamps(const core::MarkersNode& node,
                                                const core::Affine& transform) {
  if (node.positions.size() <= kStampThreshold) return nullptr;
  auto outline = to_raster_path(node.marker);
  if (!outline) return nullptr;
  return build_stamp_tiles(*outline, outline_paint(node.fill, node.even_odd, node.stroke),
                           node.colors.has_value(), transform);
}

// Each marker as an ordinary path, filled with its own colour when the series has them.
void draw_markers(Target& target, const core::MarkersNode& node, const RasterPath& outline,
                  OutlinePaint paint, const core::Affine& transform, const Mask* mask) {
  for (size_t i = 0; i < node.positions.size(); ++i) {
    const core::Point at = node.positions[i];
    const core::Affine placed = core::compose(transform, {1, 0, 0, 1, at.x, at.y});
    if (node.colors) paint.fill = (*node.colors)[i];
    const Box box = outline_box(target, node.marker, paint, placed, mask);
    if (!box.empty()) paint_outline(target, outline, paint, placed, mask, box, nullptr);
  }
}

// Runs draw(pixels, coverage) straight on the target's pixels and the mask's coverage (null
// without a mask); cairo's pending drawing is flushed first and the surface told afterwards.
template <class Draw>
void draw_into_pixels(Target& target, const Mask* mask, Draw&& draw) {
  cairo_surface_t* surface = cairo_get_target(target.cr);
  cairo_surface_flush(surface);
  const PixelTarget pixels{reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)),
                           target.width, target.height,
                           static_cast<size_t>(cairo_image_surface_get_stride(surface)) / 4};
  std::optional<CoverageMask> coverage;
  if (mask != nullptr) {
    coverage = CoverageMask{cairo_image_surface_get_data(mask->surface.get()),
                            static_cast<size_t>(cairo_image_surface_get_stride(mask->surface.get()))};
  }
  draw(pixels, coverage ? &*coverage : nullptr);
  cairo_surface_mark_dirty(surface);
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
                    const Mask* mask, const RenderCache* cache) {
  if (node.colors && node.colors->size() != node.positions.size()) {
    throw Panic("a marker series has " + std::to_string(node.colors->size()) +
                " colours for " + std::to_string(node.positions.size()) + " positions");
  }
  const OutlinePaint paint = outline_paint(node.fill, node.even_odd, node.stroke);
  if (node.positions.empty() || !paint.paints_anything()) return;
  auto outline = to_raster_path(node.marker);
  if (!outline) return;
  std::shared_ptr<const StampTiles> stamps;
  if (cache == nullptr) {
    stamps = marker_stamps(node, transform);
  } else if (auto found = cache->stamps.find(&node); found != cache->stamps.end()) {
    stamps = found->second;
  }
  if (stamps) {
    stamp_into(target, node, *stamps, transform, mask);
  } else {
    draw_markers(target, node, *outline, paint, transform, mask);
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
  if (!drawable_matrix(to_cairo_matrix(transform))) return;
  const Box area = drawable_area(target, mask);
  if (area.empty()) return;
  auto run_reaches = [&](const core::GlyphRun& run) {
    Bounds origins;
    for (const auto& glyph : run.glyphs) origins.add(core::kIdentity, glyph.x, glyph.y);
    return GlyphReach(node, run, context.fonts.face(run.font), transform).reaches(origins, area);
  };
  // Most nodes miss a given band: they leave its pixels, and cairo's state, alone.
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

// A new mask from the group's clip, multiplied with the parent's; nothing when the clip does
// not convert (the parent mask then stays in force).
std::unique_ptr<Mask> clip_mask(const Target& target, const core::ClipPath& clip,
                                const core::Affine& transform, const Mask* parent) {
  auto path = to_raster_path(clip.path);
  if (!path) return nullptr;
  Surface surface = new_surface(CAIRO_FORMAT_A8, target.width, target.height);
  Context cr(cairo_create(surface.get()));
  auto mask = std::make_unique<Mask>();
  mask->bounds = pixel_box(path_bounds(clip.path, transform), 0).intersect(target.whole());
  // A clip that leaves nothing of the target (also one cut away entirely) hides everything.
  if (set_fill_path(cr.get(), *path, to_cairo_matrix(transform), target)) {
    cairo_set_fill_rule(cr.get(),
                        clip.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    cairo_fill(cr.get());
  } else {
    mask->bounds = {};
  }
  cr.reset();
  cairo_surface_flush(surface.get());
  if (parent != nullptr) {
    mask->bounds = mask->bounds.intersect(parent->bounds);
    uint8_t* data = cairo_image_surface_get_data(surface.get());
    const uint8_t* parent_data = cairo_image_surface_get_data(parent->surface.get());
    int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < target.height; ++y) {
      uint8_t* row = data + static_cast<ptrdiff_t>(y) * stride;
      const uint8_t* parent_row = parent_data + static_cast<ptrdiff_t>(y) * stride;
      bool inside_rows = y >= mask->bounds.y0 && y < mask->bounds.y1;
      for (int x = 0; x < target.width; ++x) {
        if (!inside_rows) {
          row[x] = 0;
          continue;
        }
        // p * q / 255 rounded, in integer arithmetic.
        unsigned pq = static_cast<unsigned>(row[x]) * parent_row[x];
        row[x] = static_cast<uint8_t>((pq + ((pq + 128) >> 8) + 128) >> 8);
      }
    }
    cairo_surface_mark_dirty(surface.get());
  }
  mask->surface = std::move(surface);
  return mask;
}

void render_group(Target& target, const core::Group& group, const core::Affine& transform,
                  const Mask* mask, BandContext& context) {
  const core::Affine inner = core::compose(transform, group.transform);
  // A singular or non-finite transform collapses everything inside to nothing visible.
  if (!drawable_matrix(to_cairo_matrix(inner))) return;
  const core::GroupLevel level(context.depth);
  std::unique_ptr<Mask> own_mask;
  if (group.clip) own_mask = clip_mask(target, *group.clip, inner, mask);
  const Mask* active = own_mask ? own_mask.get() : mask;
  if (active != nullptr && active->bounds.empty()) return;

  if (!(group.opacity < 1.0f)) {
    for (const auto& child : group.children) render_node(target, child, inner, active, context);
    return;
  }
  Surface layer = new_surface(CAIRO_FORMAT_ARGB32, target.width, target.height);
  Context layer_cr(cairo_create(layer.get()));
  Target layer_target{layer_cr.get(), target.width, target.height};
  for (const auto& child : group.children) {
    render_node(layer_target, child, inner, active, context);
  }
  layer_cr.reset();
  cairo_t* cr = target.cr;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, layer.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint_with_alpha(cr, std::clamp(static_cast<double>(group.opacity), 0.0, 1.0));
  cairo_restore(cr);
}

void render_node(Target& target, const core::Node& node, const core::Affine& transform,
                 const Mask* mask, BandContext& context) {
  std::visit(core::NodeVisitor{
                 [&](const core::PathNode& path) {
                   render_path(target, path, transform, mask, context.cache);
                 },
                 [&](const core::TextNode& text) {
                   render_text(target, text, transform, mask, context);
                 },
                 [&](const core::ImageNode& image) {
                   render_image(target, image, transform, mask, context.cache);
                 },
                 [&](const core::MarkersNode& markers) {
                   render_markers(target, markers, transform, mask, context.cache);
                 },
                 [&](const core::Group& group) {
                   render_group(target, group, transform, mask, context);
                 }},
             node.value);
}

// Cairo's ARGB32 is a native-endian 32-bit word; the pixmap is R, G, B, A bytes.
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
      Surface surface = checked(cairo_image_surface_create_for_data(
          band + stride * ty + 4 * static_cast<size_t>(tx), CAIRO_FORMAT_ARGB32,
          static_cast<int>(tile_cols), static_cast<int>(tile_rows), static_cast<int>(stride)));
      Context cr(cairo_create(surface.get()));
      Target target{cr.get(), static_cast<int>(tile_cols), static_cast<int>(tile_rows)};
      core::Affine shifted = transform;
      shifted[4] -= tx;
      shifted[5] -= static_cast<double>(row0) + ty;
      for (const auto& node : root) render_node(target, node, shifted, nullptr, context);
      cr.reset();
      cairo_surface_flush(surface.get());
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

// The cut stroke of a long stroked path under `transform`, or nothing for any other path.
std::shared_ptr<const CutStroke> long_stroke_cut(const core::PathNode& node,
                                                 const core::Affine& transform) {
  const OutlinePaint paint = outline_paint(node.fill, node.even_odd, node.stroke);
  const cairo_matrix_t matrix = to_cairo_matrix(transform);
  if (!paint.stroke || !drawable_matrix(matrix)) return nullptr;
  auto path = to_raster_path(node.path);
  if (!path) return nullptr;
  auto runs = long_polyline_runs(*path, matrix);
  if (!runs) return nullptr;
  return std::make_shared<const CutStroke>(cut_stroke(*runs, *paint.stroke, matrix));
}

// Fills `cache` with the preparations every band would otherwise repeat, `depth` groups down.
void build_render_cache(const std::vector<core::Node>& nodes, const core::Affine& transform,
                        RenderCache& cache, size_t& depth) {
  for (const auto& node : nodes) {
    std::visit(core::NodeVisitor{
                   [&](const core::PathNode& path) {
                     if (auto cut = long_stroke_cut(path, transform)) {
                       cache.strokes[&path] = std::move(cut);
                     }
                   },
                   [](const core::TextNode&) {},  // glyphs are drawn per band
                   [&](const core::ImageNode& image) {
                     add_image_cache_entry(image, transform, cache.images);
                   },
                   [&](const core::MarkersNode& markers) {
                     if (auto stamps = marker_stamps(markers, transform)) {
                       cache.stamps[&markers] = stamps;
                     }
                   },
                   [&](const core::Group& group) {
                     const core::GroupLevel level(depth);
                     build_render_cache(group.children, core::compose(transform, group.transform),
                                        cache, depth);
                   }},
               node.value);
  }
}

// The most full-target buffers (clip masks and opacity layers) that a render holds at once.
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
  // Nested masks and layers are each as large as the target: bands keep them small.
  size_t depth = 0;
  if (static_cast<double>(layer_depth(scene.root(), depth)) * bytes > kLayerByteBudget) {
    bands = band_candidates;
  }
  // Built once, whichever rule chose the bands, and only read while they run.
  if (bands > 1) {
    size_t cache_depth = 0;
    build_render_cache(scene.root(), device, cache, cache_depth);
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
