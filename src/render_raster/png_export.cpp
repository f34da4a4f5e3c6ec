/*
 * Renders a scene and writes it as a PNG in one of two ways. Export uses a chosen dpi and converts
 * to straight alpha when transparent. Display renders an opaque page at a fixed density for
 * screens. Both end in page_png, which checks the buffer length, compresses the pixels and
 * releases them before building the file.
 */
#include "render_raster/png_export.h"

#include <algorithm>
#include <cmath>

#include "codec/png_encode.h"
#include "render_raster/render.h"
#include "util/thread_pool.h"

namespace kestrine::raster {
namespace {

// Pixels per task when converting to straight alpha.
constexpr size_t kUnpremultiplyGrain = 65536;

// The PNG file of a rendered page that records `resolution` dpi. The pixels are freed as soon as
// they are compressed, before the file is assembled.
std::vector<uint8_t> page_png(Pixmap& pixmap, double resolution) {
  const size_t stride = static_cast<size_t>(pixmap.width) * 4;
  codec::check_frame_len(pixmap.byte_size(), stride, pixmap.width, pixmap.height, false, 0);
  std::vector<uint8_t> zlib = codec::frame_zlib(pixmap.data(), stride, pixmap.height);
  pixmap.pixels.reset();
  return codec::png_file(pixmap.width, pixmap.height, codec::pixels_per_metre(resolution), zlib);
}

uint32_t display_pixels(uint32_t pixels) {
  // For example, 5 pixels show as 3 CSS pixels at density 2.
  return static_cast<uint32_t>(std::ceil(pixels / kDisplayDensity));
}

}  // namespace

double effective_dpi(double dpi) { return std::isfinite(dpi) && dpi > 0 ? dpi : 72.0; }

void unpremultiply(uint8_t* rgba, size_t bytes) {
  // The work is split into ranges of kUnpremultiplyGrain pixels for parallel tasks, and trailing
  // bytes short of a whole pixel are left untouched.
  parallel_for_ranges(bytes / 4, kUnpremultiplyGrain, [&](size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) {
      uint8_t* pixel = rgba + 4 * p;
      uint8_t alpha = pixel[3];
      if (alpha == 255) continue;
      double factor = alpha / 255.0;
      for (size_t k = 0; k < 3; ++k) {
        double value = pixel[k] / factor + 0.5;
        pixel[k] = std::isnan(value) ? 0 : static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
      }
    }
  });
}

std::vector<uint8_t> scene_to_png(const core::Scene& scene, double dpi, bool transparent) {
  const double resolution = effective_dpi(dpi);
  Pixmap pixmap = render_pixmap(scene, transparent, resolution / 72.0);
  if (transparent) unpremultiply(pixmap.data(), pixmap.byte_size());
  return page_png(pixmap, resolution);
}

DisplayPng scene_to_display_png(const core::Scene& scene) {
  // 2 × 96 = 192 dpi, a scale of 192 / 72 ≈ 2.67 pixels per point. The page is rendered opaque, so
  // no alpha conversion is needed.
  const double resolution = kDisplayDensity * kCssPixelsPerInch;
  Pixmap pixmap = render_pixmap(scene, false, resolution / 72.0);
  const uint32_t width = display_pixels(pixmap.width);
  const uint32_t height = display_pixels(pixmap.height);
  return {page_png(pixmap, resolution), width, height};
}

}  // namespace kestrine::raster
