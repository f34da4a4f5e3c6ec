#include "render_raster/image_draw.h"

#include <algorithm>
#include <cmath>

#include "core/image.h"
#include "core/resample.h"
#include "render_raster/blend.h"
#include "util/float_cast.h"
#include "util/thread_pool.h"

namespace kestrine::raster {
namespace {

constexpr size_t kPixelBytes = 4;
// The widest pixmap drawn, the bound on a page's width (rows of 4 * 536870912 bytes are beyond
// what the rasterizer addresses): an image no page could be is refused before it is copied.
constexpr uint32_t kMaxPixmapWidth = 536870911;

// The device length `length` of an image side of `native` pixels, or the native length beyond
// the largest enlargement.
double limit_enlargement(double length, uint32_t native) {
  if (length > native && length / native > kMaxEnlargement) return native;
  return length;
}

// `source` (premultiplied RGBA bytes) seen through `coverage`, composited over the rasterizer
// word `target`.
uint32_t source_over(uint32_t target, const uint8_t* source, uint32_t coverage) {
  uint32_t pixel = uint32_t{source[3]} << 24 | uint32_t{source[0]} << 16 |
                   uint32_t{source[1]} << 8 | source[2];
  if (coverage < 255) pixel = scaled(pixel, coverage);
  // Source-over would give the same two words; most image pixels are one or the other.
  if ((pixel >> 24) == 0) return target;
  if ((pixel >> 24) == 255) return pixel;
  return over(pixel, target);
}

// A rectangle of device pixels [x0, x1) x [y0, y1).
struct PixelArea {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The pixels of the target that the rectangle of `node` can touch under `t`; empty when the
// rectangle is not finite.
PixelArea device_area(const core::ImageNode& node, const core::Affine& t,
                      const PixelTarget& target) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (double x : {node.x0, node.x1}) {
    for (double y : {node.y0, node.y1}) {
      const double dx = t[0] * x + t[2] * y + t[4];
      const double dy = t[1] * x + t[3] * y + t[5];
      x0 = std::fmin(x0, dx);
      x1 = std::fmax(x1, dx);
      y0 = std::fmin(y0, dy);
      y1 = std::fmax(y1, dy);
    }
  }
  if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1))) {
    return {};
  }
  return {to_int_clamped(std::floor(x0), 0, target.width),
          to_int_clamped(std::floor(y0), 0, target.height),
          to_int_clamped(std::ceil(x1), 0, target.width),
          to_int_clamped(std::ceil(y1), 0, target.height)};
}

// Copies `pixmap`, placed by `placed` (pixmap pixels to device pixels), onto the rows and
// columns of `area`: each device pixel takes the pixmap pixel under its centre.
void copy_nearest(const PixelTarget& target, const CoverageMask* mask, const Pixmap& pixmap,
                  const core::Affine& placed, const PixelArea& area) {
  // An inverse too large to be finite leaves every centre outside the pixmap.
  const auto inv = core::inverse(placed);
  if (!inv) return;
  const double width = pixmap.width;
  const double height = pixmap.height;
  const size_t rows = static_cast<size_t>(area.y1 - area.y0);
  const size_t columns = static_cast<size_t>(area.x1 - area.x0);
  // Without rotation or shear, a device column takes the same pixmap column on every row, and a
  // row the same pixmap row in every column: each is found once, by the same sums as below.
  const bool axis_aligned = (*inv)[1] == 0 && (*inv)[2] == 0;
  parallel_for_ranges(rows, rows_per_task(columns), [&](size_t begin, size_t end) {
    std::vector<int64_t> source_columns;
    if (axis_aligned) {
      const double cy = area.y0 + static_cast<double>(begin) + 0.5;
      for (int x = area.x0; x < area.x1; ++x) {
        const double cx = x + 0.5;
        const double u = (*inv)[0] * cx + (*inv)[2] * cy + (*inv)[4];
        source_columns.push_back(u >= 0 && u < width ? static_cast<int64_t>(u) : -1);
      }
    }
    for (size_t k = begin; k < end; ++k) {
      const int y = area.y0 + static_cast<int>(k);
      const double cy = y + 0.5;
      uint32_t* row = target.pixels + static_cast<size_t>(y) * target.stride;
      const uint8_t* coverage = mask != nullptr ? mask->data + y * mask->stride : nullptr;
      if (axis_aligned) {
        const double cx = area.x0 + 0.5;
        const double v = (*inv)[1] * cx + (*inv)[3] * cy + (*inv)[5];
        if (!(v >= 0 && v < height)) continue;
        const uint8_t* source = pixmap.data() + static_cast<size_t>(v) * pixmap.width * kPixelBytes;
        for (int x = area.x0; x < area.x1; ++x) {
          const int64_t u = source_columns[static_cast<size_t>(x - area.x0)];
          if (u < 0) continue;
          row[x] = source_over(row[x], source + u * kPixelBytes,
                               coverage != nullptr ? coverage[x] : 255);
        }
        continue;
      }
      for (int x = area.x0; x < area.x1; ++x) {
        const double cx = x + 0.5;
        const double u = (*inv)[0] * cx + (*inv)[2] * cy + (*inv)[4];
        const double v = (*inv)[1] * cx + (*inv)[3] * cy + (*inv)[5];
        if (!(u >= 0 && u < width && v >= 0 && v < height)) continue;
        const size_t index = static_cast<size_t>(v) * pixmap.width + static_cast<size_t>(u);
        row[x] = source_over(row[x], pixmap.data() + index * kPixelBytes,
                             coverage != nullptr ? coverage[x] : 255);
      }
    }
  });
}

// The cache key of `image` drawn at `size`.
ImageKey image_key(const core::ImageData& image, const core::TargetSize& size) {
  // A colormapped image holds no pixels of its own; its field is as much its identity.
  const void* buffer = image.rgba.get();
  if (buffer == nullptr && image.field) buffer = image.field->values.get();
  return ImageKey{buffer, size.width, size.height};
}

}  // namespace

core::TargetSize image_target_size(const core::ImageNode& node, const core::Affine& t) {
  const core::ImageData& image = node.image;
  const double w = node.x1 - node.x0;
  const double h = node.y1 - node.y0;
  const double dw = limit_enlargement(std::hypot(t[0] * w, t[1] * w), image.width);
  const double dh = limit_enlargement(std::hypot(t[2] * h, t[3] * h), image.height);
  const bool drawable = std::isfinite(dw) && dw > 0 && std::isfinite(dh) && dh > 0;
  if (image.width == 0 || image.height == 0 || !drawable) return {image.width, image.height};
  return core::limited_target_size(dw, dh);
}

std::optional<Pixmap> image_pixmap(const core::ImageData& image, uint32_t width, uint32_t height) {
  if (width != image.width || height != image.height) {
    if (width > kMaxPixmapWidth) return std::nullopt;
    auto pixels = core::resampled_pixels(image, width, height, core::PixelForm::Premultiplied);
    if (pixels) return Pixmap{width, height, std::move(*pixels)};
  }
  if (image.width > kMaxPixmapWidth) return std::nullopt;
  auto pixels = core::pixels_in_form(image, core::PixelForm::Premultiplied);
  if (!pixels) return std::nullopt;
  return Pixmap{image.width, image.height, std::move(*pixels)};
}

void add_image_cache_entry(const core::ImageNode& node, const core::Affine& transform,
                           std::map<ImageKey, Pixmap>& images) {
  const core::TargetSize size = image_target_size(node, transform);
  const ImageKey key = image_key(node.image, size);
  // The pixmap follows from the buffer and the size alone, so a repeated key is made once.
  if (images.contains(key)) return;
  if (auto pixmap = image_pixmap(node.image, size.width, size.height)) {
    images.emplace(key, std::move(*pixmap));
  }
}

void draw_image(const PixelTarget& target, const CoverageMask* mask, const core::ImageNode& node,
                const core::Affine& transform, const RenderCache* cache) {
  // Bands repaint every node: an image that cannot reach this target is not sampled for it.
  const PixelArea area = device_area(node, transform, target);
  if (area.empty()) return;
  const core::TargetSize size = image_target_size(node, transform);
  std::optional<Pixmap> made;
  const Pixmap* pixmap = nullptr;
  if (cache != nullptr) {
    auto found = cache->images.find(image_key(node.image, size));
    if (found != cache->images.end()) pixmap = &found->second;
  }
  if (pixmap == nullptr) {
    made = image_pixmap(node.image, size.width, size.height);
    if (!made) return;
    pixmap = &*made;
  }
  const core::Affine placement{(node.x1 - node.x0) / pixmap->width, 0, 0,
                               (node.y1 - node.y0) / pixmap->height, node.x0, node.y0};
  copy_nearest(target, mask, *pixmap, core::compose(transform, placement), area);
}

}  // namespace kestrine::raster
