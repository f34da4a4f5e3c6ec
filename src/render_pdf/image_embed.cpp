/*
 * Splits straight-alpha RGBA pixels into an RGB stream and an alpha stream, and writes the alpha
 * as a soft mask only when some pixel is not fully opaque. Both sizes are checked for overflow
 * before any buffer is made.
 */
#include "render_pdf/image_embed.h"

#include <memory>
#include <string>

#include "util/checked_size.h"
#include "util/errors.h"

namespace kestrine::pdf {
namespace {

std::string image_entries(uint32_t width, uint32_t height, const char* color_space) {
  return "/Type/XObject/Subtype/Image/Width " + std::to_string(width) + "/Height " +
         std::to_string(height) + "/ColorSpace/" + color_space + "/BitsPerComponent 8";
}

}  // namespace

ObjectId write_image(ObjectWriter& writer, const uint8_t* rgba, uint32_t width,
                     uint32_t height) {
  const std::optional<size_t> pixels = checked_mul(width, height);
  // A 100 x 50 image gives 5000 pixels and 15000 RGB bytes; an overflow in either product leaves
  // nothing and ends in Panic.
  const std::optional<size_t> rgb_bytes = pixels ? checked_mul(*pixels, 3) : std::nullopt;
  if (!rgb_bytes) throw Panic("an image too large to address reached the PDF writer");
  // Every byte is written below, so the buffers are not filled first.
  auto rgb = std::make_unique_for_overwrite<uint8_t[]>(*rgb_bytes);
  auto alpha = std::make_unique_for_overwrite<uint8_t[]>(*pixels);
  bool opaque = true;
  for (size_t i = 0; i < *pixels; ++i) {
    rgb[3 * i] = rgba[4 * i];
    rgb[3 * i + 1] = rgba[4 * i + 1];
    rgb[3 * i + 2] = rgba[4 * i + 2];
    alpha[i] = rgba[4 * i + 3];
    // A single alpha below 255, such as 254, is enough to write the mask.
    opaque = opaque && alpha[i] == 255;
  }
  const ObjectId image = writer.reserve();
  std::string entries = image_entries(width, height, "DeviceRGB");
  if (!opaque) {
    // The mask takes the number after the image's, and its reference goes into the image's entries
    // before the image stream is written.
    const ObjectId mask = writer.reserve();
    writer.write_stream(mask, image_entries(width, height, "DeviceGray"), alpha.get(), *pixels,
                        true);
    entries += "/SMask ";
    append_reference(entries, mask);
  }
  writer.write_stream(image, entries, rgb.get(), *rgb_bytes, true);
  return image;
}

}  // namespace kestrine::pdf
