// Images entering a scene: ready RGBA pixels, or a 2D field of values coloured here through a
// lookup table. Every orientation question (mirrored axes, data origin at the top or bottom) is
// settled in the pixel order when the image is added, so renderers only ever see a grid whose
// row 0 lies at y0 and column 0 at x0 of a normalised rectangle.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/color_mapper.h"
#include "core/scene.h"
#include "util/large_buffer.h"

namespace kestrine::core {

// Where the caller puts an image: (x, y) and a size that may be negative or not finite.
struct Placement {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

// Attaches the field an image was coloured from, so that a resampler can re-map values instead
// of blending colours.
ImageData with_field(ImageData image, std::shared_ptr<const FieldValues> values, SharedBytes lut);

// How pixels are written: straight alpha, or premultiplied as (c * a + 127) / 255.
enum class PixelForm { Straight, Premultiplied };

// Writes the straight-alpha pixel `rgba` in `form`.
inline void put_pixel(uint8_t* pixel, const uint8_t (&rgba)[4], PixelForm form) {
  const uint32_t alpha = rgba[3];
  for (size_t c = 0; c < 3; ++c) {
    pixel[c] = form == PixelForm::Premultiplied
                   ? static_cast<uint8_t>((rgba[c] * alpha + 127) / 255)
                   : rgba[c];
  }
  pixel[3] = rgba[3];
}

// Whether the grid is not empty and image_pixels gives all of its pixels, found without making
// them.
bool has_pixels(const ImageData& image);

// The straight RGBA pixels of `image`: its own buffer when it has one, else its field's
// positions through its table, each the colour its value was given (a position beyond a short
// table has none); null when it has neither. A colormapped image keeps only its field until
// something needs its pixels at their own size: resampling reads the field, and most pages
// show a large field reduced.
SharedBytes image_pixels(const ImageData& image);

// The pixels image_pixels gives, in `form`, in a buffer of their own (the raster draws
// premultiplied pixels; a colormapped image's are made so straight from its field); nothing
// unless has_pixels.
std::optional<LargeArray<uint8_t>> pixels_in_form(const ImageData& image, PixelForm form);

// The node of `image` on the rectangle spanned by `at`, with x0 <= x1 and y0 <= y1. A NaN edge
// gives way to the other edge, so a NaN size collapses the rectangle onto (x, y).
ImageNode image_node(ImageData image, const Placement& at);

// The node of an RGBA8 image (straight alpha, rows top to bottom). Flips are applied to the
// pixels when the buffer holds the whole grid; a shorter buffer is kept unchanged and does not
// draw.
ImageNode rgba_image_node(SharedBytes rgba, uint32_t width, uint32_t height, const Placement& at,
                          bool flip_x, bool flip_y);

// The node of `values` (row-major, data row 0 first) coloured through `mapper`, with data row 0
// at the top when `origin_upper`, else at the bottom. Values without a colour are transparent.
// Throws Panic when `values` holds fewer than width * height entries or the lookup table lacks
// an entry a value needs.
ImageNode colormapped_image_node(std::span<const double> values, uint32_t width,
                                 uint32_t height, const ColorMapper& mapper, bool origin_upper,
                                 bool flip_x, const Placement& at);

}  // namespace kestrine::core
