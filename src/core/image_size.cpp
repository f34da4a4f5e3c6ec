#include "core/image_size.h"

#include <algorithm>
#include <cmath>

#include "core/image.h"
#include "core/resample.h"
#include "util/float_cast.h"

namespace kestrine::core {
namespace {

constexpr double kPointsPerInch = 72;

// The pixel count of one side: the target `pixels` when the image is reduced to it, or when
// each of its `native` pixels covers more than a point of the `points` it is shown over; else
// the native count.
double side_pixels(double pixels, uint32_t native, double points) {
  if (native > pixels || (native >= 2 && native < points)) return pixels;
  return native;
}

}  // namespace

TargetSize limited_target_size(double width, double height) {
  width = std::max(1.0, std::round(width));
  height = std::max(1.0, std::round(height));
  if (width * height > kMaxImagePixels) {
    const double k = std::sqrt(kMaxImagePixels / (width * height));
    width = std::max(1.0, std::round(width * k));
    height = std::max(1.0, std::round(height * k));
    // When one side reaches its minimum of one pixel the other is cut further, so that the
    // product never exceeds the limit, however long and thin the image.
    if (width * height > kMaxImagePixels && width >= height) {
      width = std::floor(kMaxImagePixels / height);
    } else if (width * height > kMaxImagePixels) {
      height = std::floor(kMaxImagePixels / width);
    }
  }
  return {to_u32_clamped(width), to_u32_clamped(height)};
}

ImageDestination image_destination(const ImageNode& node) {
  const double x = std::fmin(node.x0, node.x1);
  const double y = std::fmin(node.y0, node.y1);
  return {x, y, std::fmax(node.x0, node.x1) - x, std::fmax(node.y0, node.y1) - y};
}

TargetSize embedded_image_size(const ImageNode& node, const Affine& transform, double dpi) {
  const ImageData& image = node.image;
  const ImageDestination at = image_destination(node);
  const double shown_width = std::hypot(at.w * transform[0], at.w * transform[1]);
  const double shown_height = std::hypot(at.h * transform[2], at.h * transform[3]);
  const double resolution = std::isfinite(dpi) && dpi > 0 ? dpi : kDefaultDpi;
  const double width = side_pixels(resolution * shown_width / kPointsPerInch, image.width,
                                   shown_width);
  const double height = side_pixels(resolution * shown_height / kPointsPerInch, image.height,
                                    shown_height);
  const bool sized = std::isfinite(width) && width > 0 && std::isfinite(height) && height > 0;
  if (image.width == 0 || image.height == 0 || !sized) return {image.width, image.height};
  return limited_target_size(width, height);
}

std::optional<ImageData> embedded_pixels(const ImageNode& node, const Affine& transform,
                                         double dpi) {
  const ImageData& image = node.image;
  if (!has_pixels(image)) return std::nullopt;
  const TargetSize size = embedded_image_size(node, transform, dpi);
  if (size.width != image.width || size.height != image.height) {
    if (auto resampled = resampled_to(image, size.width, size.height)) return resampled;
  }
  return ImageData{image_pixels(image), std::nullopt, image.width, image.height};
}

}  // namespace kestrine::core
