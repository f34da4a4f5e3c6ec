// Raster images as PDF image objects: 8-bit DeviceRGB samples, and the alpha channel as a
// DeviceGray soft mask where any pixel is not opaque.
#pragma once

#include <cstdint>

#include "render_pdf/object_writer.h"

namespace kestrine::pdf {

// Writes the image of `rgba` (width x height pixels, straight alpha, rows top to bottom, exactly
// width * height * 4 bytes) and returns its object.
ObjectId write_image(ObjectWriter& writer, const uint8_t* rgba, uint32_t width, uint32_t height);

}  // namespace kestrine::pdf
