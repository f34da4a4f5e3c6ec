#include "core/image.h"

#include <cmath>
#include <cstring>
#include <string>

#include "util/checked_size.h"
#include "util/errors.h"
#include "util/thread_pool.h"

namespace kestrine::core {
namespace {

constexpr size_t kPixelBytes = 4;

// The grid mirrored as asked. `rgba` holds at least width * height pixels; the copy holds
// exactly that many.
std::vector<uint8_t> flipped(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height,
                             bool flip_x, bool flip_y) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * kPixelBytes);
  parallel_for_ranges(height, rows_per_task(width), [&](size_t begin, size_t end) {
    for (size_t r = begin; r < end; ++r) {
      const size_t source_row = flip_y ? height - 1 - r : r;
      const uint8_t* in = rgba.data() + source_row * width * kPixelBytes;
      uint8_t* row = out.data() + r * width * kPixelBytes;
      for (size_t c = 0; c < width; ++c) {
        const size_t source_column = flip_x ? width - 1 - c : c;
        std::memcpy(row + c * kPixelBytes, in + source_column * kPixelBytes, kPixelBytes);
      }
    }
  });
  return out;
}

}  // namespace

ImageData with_field(ImageData image, std::shared_ptr<const std::vector<float>> values,
                     SharedBytes lut) {
  image.field = ImageField{std::move(values), std::move(lut)};
  return image;
}

ImageNode image_node(ImageData image, const Placement& at) {
  // fmin and fmax return the other operand when one is NaN.
  const double x_end = at.x + at.w;
  const double y_end = at.y + at.h;
  return ImageNode{std::move(image), std::fmin(at.x, x_end), std::fmin(at.y, y_end),
                   std::fmax(at.x, x_end), std::fmax(at.y, y_end)};
}

ImageNode rgba_image_node(SharedBytes rgba, uint32_t width, uint32_t height, const Placement& at,
                          bool flip_x, bool flip_y) {
  // No size that overflows can be held by the buffer, so such a grid is never flipped.
  const auto bytes = checked_mul(width, height, kPixelBytes);
  if ((flip_x || flip_y) && bytes && rgba->size() >= *bytes) {
    rgba = std::make_shared<const std::vector<uint8_t>>(
        flipped(*rgba, width, height, flip_x, flip_y));
  }
  return image_node(ImageData{std::move(rgba), std::nullopt, width, height}, at);
}

ImageNode colormapped_image_node(const std::vector<double>& values, uint32_t width,
                                 uint32_t height, const ColorMapper& mapper, bool origin_upper,
                                 bool flip_x, const Placement& at) {
  // The length check comes first: it also bounds what is allocated below by the size of the
  // values already held.
  const auto count = checked_mul(width, height);
  if (!count || values.size() < *count) {
    throw Panic("a colormapped image of " + std::to_string(width) + " x " +
                std::to_string(height) + " needs as many values but got " +
                std::to_string(values.size()));
  }
  // Pixels start transparent: values without a colour leave them so.
  std::vector<uint8_t> pixels(*count * kPixelBytes);
  std::vector<float> field(*count);
  parallel_for_ranges(height, rows_per_task(width), [&](size_t begin, size_t end) {
    for (size_t r = begin; r < end; ++r) {
      const size_t source_row = origin_upper ? r : height - 1 - r;
      for (size_t c = 0; c < width; ++c) {
        const size_t source_column = flip_x ? width - 1 - c : c;
        const size_t i = r * width + c;
        const auto mapped = mapper.map(values[source_row * width + source_column]);
        if (!mapped) {
          field[i] = NAN;
          continue;
        }
        const Color& color = mapped->color;
        uint8_t* pixel = pixels.data() + i * kPixelBytes;
        pixel[0] = color.r;
        pixel[1] = color.g;
        pixel[2] = color.b;
        pixel[3] = color.a;
        // NaN bounds leave t NaN while the value still takes entry 0; the field keeps the
        // position of the colour shown, so that a resampled image shows it too.
        field[i] = std::isnan(mapped->t) ? 0.0f : mapped->t;
      }
    }
  });
  ImageData image{std::make_shared<const std::vector<uint8_t>>(std::move(pixels)), std::nullopt,
                  width, height};
  image = with_field(std::move(image),
                     std::make_shared<const std::vector<float>>(std::move(field)), mapper.lut());
  return image_node(std::move(image), at);
}

}  // namespace kestrine::core
