#include "render_raster/render.h"

#include <blend2d.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>

#include "render_raster/band_context.h"
#include "render_raster/canvas.h"
#include "render_raster/device_box.h"
#include "render_raster/node_paint.h"
#include "render_raster/paint_target.h"
#include "render_raster/render_cache.h"
#include "util/checked_size.h"
#include "util/errors.h"
#include "util/large_buffer.h"
#include "util/number_format.h"
#include "util/thread_pool.h"
#include "util/limits.h"

namespace kestrine::raster {
namespace {

// Blend2D images are at most this many pixels on a side; larger bands are painted as several
// tiles, each a view into the same buffer.
constexpr uint32_t kMaxTileSide = BL_RUNTIME_MAX_IMAGE_SIZE;
// Row lengths of 4 * 536870912 bytes and more cannot be addressed by the rasterizer.
constexpr uint32_t kMaxAddressableWidth = 536870911;
// Banding pays only from this many pixels and this much work upwards.
constexpr double kBandMinPixels = 250000;
constexpr uint64_t kBandMinWork = 400000;
// Above this many bytes of nested clip masks and opacity layers for the whole page, the page is
// banded whatever its work, so that each mask and layer is only a band's size.
constexpr double kLayerByteBudget = 512e6;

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
                const RenderCache* cache, ColorGlyphCache& color_glyphs) {
  const size_t stride = static_cast<size_t>(page.width) * 4;
  uint8_t* band = page.data() + stride * row0;
  std::memset(band, transparent ? 0 : 255, stride * rows);
  BandContext context{cache, color_glyphs};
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
              return saturating_size(static_cast<double>(path.path.size()) * height);
            },
            [&](const core::TextNode& text) {
              uint64_t sum = 0;
              for (const auto& run : text.runs) {
                double per_glyph = std::max(1.0, run.size * std::fabs(transform[3]));
                sum = saturating_add(
                    sum, saturating_size(static_cast<double>(run.glyphs.size()) * per_glyph));
              }
              return sum;
            },
            [&](const core::ImageNode& image) -> uint64_t {
              Bounds b;
              b.add(transform, image.x0, image.y0);
              b.add(transform, image.x1, image.y0);
              b.add(transform, image.x0, image.y1);
              b.add(transform, image.x1, image.y1);
              return saturating_size(b.width() * b.height()) / 32;
            },
            [&](const core::MarkersNode& markers) -> uint64_t {
              Bounds b = path_bounds(markers.marker, transform);
              double area = std::max(1.0, b.width()) * std::max(1.0, b.height());
              return checked_mul(saturating_size(area), markers.positions.size())
                  .value_or(SIZE_MAX);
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

PixelSize page_pixel_size(const core::Scene& scene, double scale) {
  const double s = std::isfinite(scale) && scale > 0 ? scale : 1.0;
  return {pixel_size(scene.width(), s), pixel_size(scene.height(), s)};
}

Pixmap render_pixmap(const core::Scene& scene, bool transparent, double scale,
                     const RenderOptions& options) {
  const double s = std::isfinite(scale) && scale > 0 ? scale : 1.0;
  const auto [width, height] = page_pixel_size(scene, s);
  const double bytes = static_cast<double>(width) * height * 4;
  if (bytes > kOutputByteLimit) {
    throw ValueError("raster would be " + std::to_string(width) + " x " +
                     std::to_string(height) + " px (" + fixed_decimals(bytes / 1e9, 1) +
                     " GB, limit " + fixed_decimals(kOutputByteLimit / 1e9, 0) +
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
  ColorGlyphCache color_glyphs;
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
    paint_band(page, 0, height, transparent, scene.root(), device, nullptr, color_glyphs);
  } else {
    parallel_for_each_index(bands, [&](size_t band) {
      uint32_t row0 = static_cast<uint32_t>(band) * rows;
      if (row0 >= height) return;
      paint_band(page, row0, std::min(rows, height - row0), transparent, scene.root(), device,
                 &cache, color_glyphs);
    });
  }
  return page;
}

}  // namespace kestrine::raster
