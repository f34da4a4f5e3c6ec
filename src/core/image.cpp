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
constexpr uint8_t kNoPixel[kPixelBytes] = {0, 0, 0, 0};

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

// Every pixel of `image`, which has_pixels, into `out` in `form`.
void write_pixels(const ImageData& image, PixelForm form, uint8_t* out) {
  const size_t width = image.width;
  if (image.rgba) {
    const uint8_t* in = image.rgba->data();
    parallel_for_ranges(image.height, rows_per_task(width), [&](size_t begin, size_t end) {
      for (size_t i = begin * width; i < end * width; ++i) {
        const uint8_t* p = in + i * kPixelBytes;
        put_pixel(out + i * kPixelBytes, {p[0], p[1], p[2], p[3]}, form);
      }
    });
    return;
  }
  const float* positions = image.field->values->data();
  const uint8_t* lut = image.field->lut->data();
  const size_t entries = image.field->lut->size() / kPixelBytes;
  parallel_for_ranges(image.height, rows_per_task(width), [&](size_t begin, size_t end) {
    for (size_t i = begin * width; i < end * width; ++i) {
      // NaN has no colour; nor has a position beyond a short table (only a damaged pickle
      // holds one: an image is refused when its table lacks an entry).
      const uint32_t index = std::isnan(positions[i]) ? entries : lut_index(positions[i]);
      const uint8_t* e = index < entries ? lut + index * kPixelBytes : kNoPixel;
      put_pixel(out + i * kPixelBytes, {e[0], e[1], e[2], e[3]}, form);
    }
  });
}

}  // namespace

ImageData with_field(ImageData image, std::shared_ptr<const FieldValues> values, SharedBytes lut) {
  image.field = ImageField{std::move(values), std::move(lut)};
  return image;
}

bool has_pixels(const ImageData& image) {
  const auto count = checked_mul(image.width, image.height);
  if (!count || *count == 0) return false;
  if (image.rgba) return image.rgba->size() == *count * kPixelBytes;
  return image.field && image.field->values && image.field->lut &&
         image.field->values->size() == *count;
}

SharedBytes image_pixels(const ImageData& image) {
  if (image.rgba || !has_pixels(image)) return image.rgba;
  std::vector<uint8_t> pixels(image.field->values->size() * kPixelBytes);
  write_pixels(image, PixelForm::Straight, pixels.data());
  return std::make_shared<const std::vector<uint8_t>>(std::move(pixels));
}

std::optional<LargeArray<uint8_t>> pixels_in_form(const ImageData& image, PixelForm form) {
  if (!has_pixels(image)) return std::nullopt;
  LargeArray<uint8_t> pixels =
      large_array<uint8_t>(static_cast<size_t>(image.width) * image.height * kPixelBytes);
  write_pixels(image, form, pixels.get());
  return pixels;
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

ImageNode colormapped_image_node(std::span<const double> values, uint32_t width,
                                 uint32_t height, const ColorMapper& mapper, bool origin_upper,
                                 bool flip_x, const Placement& at) {
  // The length check comes first: it also bounds what is allocated below by the size of the
  // values already held.
  const auto count = checked_mul(width, height);
  if (!count || values.size() < *count) {
    throw ContractPanic("a colormapped image of " + std::to_string(width) + " x " +
                std::to_string(height) + " needs as many values but got " +
                std::to_string(values.size()));
  }
  // Only the positions are kept: they give the colours again (image_pixels).
  auto field = std::make_shared<FieldValues>(*count);
  parallel_for_ranges(height, rows_per_task(width), [&](size_t begin, size_t end) {
    for (size_t r = begin; r < end; ++r) {
      const size_t source_row = origin_upper ? r : height - 1 - r;
      // A mirrored row is read from its last value backwards (an empty row has none).
      const size_t first_column = flip_x && width > 0 ? width - 1 : 0;
      const double* first = values.data() + source_row * width + first_column;
      mapper.map_span(first, flip_x ? -1 : 1, width, nullptr, field->data() + r * width);
    }
  });
  ImageData image{nullptr, std::nullopt, width, height};
  image = with_field(std::move(image), std::move(field), mapper.lut());
  return image_node(std::move(image), at);
}

}  // namespace kestrine::core
