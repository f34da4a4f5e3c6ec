#include "render_svg/image.h"

#include <cmath>
#include <optional>
#include <vector>

#include "core/resample.h"
#include "render_raster/png_encode.h"
#include "util/base64.h"
#include "util/checked_size.h"
#include "util/number_format.h"

namespace kestrine::svg {
namespace {

constexpr double kPointsPerInch = 72;
constexpr size_t kPixelBytes = 4;

// The destination rectangle of an image node; fmin and fmax let a NaN edge give way.
struct Destination {
  double x, y, w, h;
};

Destination destination(const core::ImageNode& node) {
  const double x = std::fmin(node.x0, node.x1);
  const double y = std::fmin(node.y0, node.y1);
  return {x, y, std::fmax(node.x0, node.x1) - x, std::fmax(node.y0, node.y1) - y};
}

// The pixel count of one side: the target `pixels` when the image is reduced to it, or when
// each of its `native` pixels covers more than a point of the `points` it is shown over; else
// the native count.
double side_pixels(double pixels, uint32_t native, double points) {
  if (native > pixels || (native >= 2 && native < points)) return pixels;
  return native;
}

// The image's own pixels when they fill its grid.
bool usable(const core::ImageData& image) {
  const auto bytes = checked_mul(image.width, image.height, kPixelBytes);
  return image.width > 0 && image.height > 0 && image.rgba && bytes &&
         image.rgba->size() == *bytes;
}

}  // namespace

raster::TargetSize embedded_image_size(const core::ImageNode& node,
                                       const core::Affine& transform, double dpi) {
  const core::ImageData& image = node.image;
  const Destination at = destination(node);
  const double shown_width = std::hypot(at.w * transform[0], at.w * transform[1]);
  const double shown_height = std::hypot(at.h * transform[2], at.h * transform[3]);
  const double resolution = std::isfinite(dpi) && dpi > 0 ? dpi : kDefaultDpi;
  const double width = side_pixels(resolution * shown_width / kPointsPerInch, image.width,
                                   shown_width);
  const double height = side_pixels(resolution * shown_height / kPointsPerInch, image.height,
                                    shown_height);
  const bool sized = std::isfinite(width) && width > 0 && std::isfinite(height) && height > 0;
  if (image.width == 0 || image.height == 0 || !sized) return {image.width, image.height};
  return raster::limited_target_size(width, height);
}

std::optional<core::ImageData> embedded_pixels(const core::ImageNode& node,
                                               const core::Affine& transform, double dpi) {
  const core::ImageData& image = node.image;
  if (!usable(image)) return std::nullopt;
  const raster::TargetSize size = embedded_image_size(node, transform, dpi);
  if (size.width != image.width || size.height != image.height) {
    if (auto resampled = core::resampled_to(image, size.width, size.height)) return resampled;
  }
  return image;
}

void append_image_element(std::string& out, const core::ImageNode& node,
                          const core::Affine& transform, double dpi) {
  const std::optional<core::ImageData> pixels = embedded_pixels(node, transform, dpi);
  if (!pixels) return;
  const core::ImageData& chosen = *pixels;
  const size_t stride = static_cast<size_t>(chosen.width) * kPixelBytes;
  const std::vector<uint8_t> png =
      raster::png_file(chosen.width, chosen.height, std::nullopt,
                       raster::frame_zlib(chosen.rgba->data(), stride, chosen.height));

  const Destination at = destination(node);
  out += "<image x=\"";
  append_f3(out, at.x);
  out += "\" y=\"";
  append_f3(out, at.y);
  out += "\" width=\"";
  append_f3(out, at.w);
  out += "\" height=\"";
  append_f3(out, at.h);
  out += "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,";
  append_base64(out, png.data(), png.size());
  out += "\"/>\n";
}

}  // namespace kestrine::svg
