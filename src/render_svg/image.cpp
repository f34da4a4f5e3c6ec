/*
 * Writes raster image nodes as SVG: core::embedded_pixels picks the pixel grid for the current
 * transform and dpi, the RGBA rows are zlib-framed into a PNG file, and the element places it at
 * the node's destination as a base64 data URL.
 */
#include "render_svg/image.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "codec/png_encode.h"
#include "core/image_size.h"
#include "util/base64.h"
#include "util/number_format.h"

namespace kestrine::svg {

void append_image_element(std::string& out, const core::ImageNode& node,
                          const core::Affine& transform, double dpi) {
  const std::optional<core::ImageData> pixels = core::embedded_pixels(node, transform, dpi);
  // Unusable pixels produce no element at all, not an empty one.
  if (!pixels) return;
  const core::ImageData& chosen = *pixels;
  // Four bytes per RGBA pixel; a width of 100 gives 400-byte rows, multiplied in size_t.
  const size_t stride = static_cast<size_t>(chosen.width) * 4;
  const std::vector<uint8_t> png =
      codec::png_file(chosen.width, chosen.height, std::nullopt,
                      codec::frame_zlib(chosen.rgba->data(), stride, chosen.height));

  const core::ImageDestination at = core::image_destination(node);
  out += "<image x=\"";
  append_f3(out, at.x);
  out += "\" y=\"";
  append_f3(out, at.y);
  out += "\" width=\"";
  append_f3(out, at.w);
  out += "\" height=\"";
  append_f3(out, at.h);
  // The pixel grid is stretched to fill the destination box exactly.
  out += "\" preserveAspectRatio=\"none\"";
  append_png_href(out, png);
  out += "/>\n";
}

void append_png_href(std::string& out, const std::vector<uint8_t>& png) {
  out += " xlink:href=\"data:image/png;base64,";
  append_base64(out, png.data(), png.size());
  out += '"';
}

bool is_png(const std::vector<uint8_t>& bytes) {
  // The length check runs first, so std::equal never reads past a shorter buffer.
  return bytes.size() >= sizeof(codec::kPngSignature) &&
         std::equal(std::begin(codec::kPngSignature), std::end(codec::kPngSignature),
                    bytes.begin());
}

}  // namespace kestrine::svg
