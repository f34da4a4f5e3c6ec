#include "core/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/field_pixels.h"
#include "core/image.h"
#include "util/alloc_guard.h"
#include "util/checked_size.h"
#include "util/errors.h"
#include "util/float_cast.h"
#include "util/large_buffer.h"
#include "util/thread_pool.h"

namespace kestrine::core {
namespace {

constexpr size_t kPixelBytes = 4;
// A lookup table of 256 RGBA entries: the only table a field is re-coloured through.
constexpr size_t kLutBytes = 1024;
// 1/255 as the 32-bit float the premultiplication uses.
constexpr float kInv255 = 0.003921569f;

// A sample of C channels: premultiplied (r, g, b, a), or (value x coverage, coverage).
template <size_t C>
using Sample = std::array<float, C>;

template <size_t C>
void add_weighted(Sample<C>& sum, float weight, const Sample<C>& sample) {
  for (size_t c = 0; c < C; ++c) sum[c] += weight * sample[c];
}

// a * b, for sizes already known to fit in memory.
size_t count_of(size_t a, size_t b) {
  const auto product = checked_mul(a, b);
  if (!product) throw std::bad_alloc();
  return *product;
}

struct Size {
  uint32_t width;
  uint32_t height;
};

// Whether the horizontal pass runs first: the order whose intermediate grid would be smaller.
bool horizontal_first(Size from, Size to) {
  return static_cast<uint64_t>(to.width) * from.height <=
         static_cast<uint64_t>(from.width) * to.height;
}

// Refuses, before anything is allocated, a resampling whose intermediate samples of C channels
// (a grid when the horizontal pass runs first, else a row per worker) and whose output of
// `output_bytes` per pixel would not fit in the memory available.
void check_resample_memory(Size from, Size to, size_t channels, size_t output_bytes) {
  const double intermediate =
      horizontal_first(from, to) ? static_cast<double>(to.width) * from.height
                                 : static_cast<double>(from.width) * worker_count();
  const double target = static_cast<double>(to.width) * to.height;
  const double bytes = intermediate * channels * sizeof(float) + target * output_bytes;
  check_available({"image resampling",
                   "a " + std::to_string(from.width) + " x " + std::to_string(from.height) +
                       " image at " + std::to_string(to.width) + " x " +
                       std::to_string(to.height) + " pixels",
                   "reduce the dpi or the image's drawn size"},
                  bytes);
}

// The two passes of the box filter from `from` to `to`: load(x, y) gives the source sample at
// column x of row y; store_row(y, sums) receives every target row once, as to.width samples.
template <size_t C, class Load, class StoreRow>
void box_resample(Size from, Size to, const Load& load, const StoreRow& store_row) {
  const AxisTaps xs = box_filter(from.width, to.width);
  const AxisTaps ys = box_filter(from.height, to.height);
  if (horizontal_first(from, to)) {
    // Source rows at target width, then target rows summed from them.
    const size_t width = to.width;
    LargeArray<Sample<C>> rows = large_array<Sample<C>>(count_of(width, from.height));
    parallel_for_ranges(from.height, rows_per_task(width), [&](size_t begin, size_t end) {
      for (size_t y = begin; y < end; ++y) {
        Sample<C>* out = rows.get() + y * width;
        for (size_t x = 0; x < width; ++x) {
          Sample<C> sum{};
          for (size_t t = xs.start[x]; t < xs.start[x + 1]; ++t) {
            add_weighted(sum, xs.weight[t], load(xs.index[t], y));
          }
          out[x] = sum;
        }
      }
    });
    parallel_for_ranges(to.height, rows_per_task(width), [&](size_t begin, size_t end) {
      std::vector<Sample<C>> sums(width);
      for (size_t y = begin; y < end; ++y) {
        std::fill(sums.begin(), sums.end(), Sample<C>{});
        for (size_t t = ys.start[y]; t < ys.start[y + 1]; ++t) {
          const Sample<C>* in = rows.get() + ys.index[t] * width;
          for (size_t x = 0; x < width; ++x) add_weighted(sums[x], ys.weight[t], in[x]);
        }
        store_row(y, sums.data());
      }
    });
    return;
  }
  // Each target row at source width, then summed across to target width at once: the row at
  // source width serves that target row alone, so it stays in cache instead of going through
  // a grid of them.
  const size_t width = from.width;
  parallel_for_ranges(to.height, rows_per_task(width), [&](size_t begin, size_t end) {
    std::vector<Sample<C>> row(width);
    std::vector<Sample<C>> sums(to.width);
    for (size_t y = begin; y < end; ++y) {
      std::fill(row.begin(), row.end(), Sample<C>{});
      for (size_t t = ys.start[y]; t < ys.start[y + 1]; ++t) {
        for (size_t x = 0; x < width; ++x) add_weighted(row[x], ys.weight[t], load(x, ys.index[t]));
      }
      for (size_t x = 0; x < to.width; ++x) {
        Sample<C> sum{};
        for (size_t t = xs.start[x]; t < xs.start[x + 1]; ++t) {
          add_weighted(sum, xs.weight[t], row[xs.index[t]]);
        }
        sums[x] = sum;
      }
      store_row(y, sums.data());
    }
  });
}

bool field_fills_grid(const ImageData& image) {
  return image.field && image.field->values && image.field->lut &&
         image.field->values->size() == count_of(image.width, image.height) &&
         image.field->lut->size() == kLutBytes;
}

// `image`'s field at `to`, every pixel written into `out`.
void resample_field(const ImageData& image, Size to, PixelForm form, uint8_t* out) {
  const Size from{image.width, image.height};
  const float* values = image.field->values->data();
  const uint8_t* lut = image.field->lut->data();
  box_resample<2>(
      from, to,
      [&](size_t x, size_t y) {
        const float v = values[y * from.width + x];
        return std::isfinite(v) ? Sample<2>{v, 1.0f} : Sample<2>{0.0f, 0.0f};
      },
      [&](size_t y, const FieldSample* sums) {
        field_row(sums, to.width, lut, form, out + y * to.width * kPixelBytes);
      });
}

// `source`, the whole grid of `from`, at `to`, every pixel written into `out`.
void resample_pixels(const std::vector<uint8_t>& source, Size from, Size to, PixelForm form,
                     uint8_t* out) {
  const uint8_t* rgba = source.data();
  box_resample<4>(
      from, to,
      [&](size_t x, size_t y) {
        const uint8_t* p = rgba + (y * from.width + x) * kPixelBytes;
        const float a = p[3];
        return Sample<4>{p[0] * a * kInv255, p[1] * a * kInv255, p[2] * a * kInv255, a};
      },
      [&](size_t y, const Sample<4>* sums) {
        for (size_t x = 0; x < to.width; ++x) {
          const Sample<4>& sum = sums[x];
          uint8_t* pixel = out + (y * to.width + x) * kPixelBytes;
          const float alpha = sum[3];
          if (!(alpha > 0)) {
            put_pixel(pixel, {0, 0, 0, 0}, form);
            continue;
          }
          const float k = 255.0f / alpha;
          put_pixel(pixel,
                    {to_byte(sum[0] * k + 0.5f), to_byte(sum[1] * k + 0.5f),
                     to_byte(sum[2] * k + 0.5f), to_byte(alpha + 0.5f)},
                    form);
        }
      });
}

// Whether `image` can be resampled to `to`, after refusing, before anything is allocated, work
// that would not fit in memory.
bool prepare_resample(const ImageData& image, Size to) {
  if (image.width == 0 || image.height == 0 || to.width == 0 || to.height == 0) return false;
  const Size from{image.width, image.height};
  if (field_fills_grid(image)) {
    check_resample_memory(from, to, 2, kPixelBytes);
    return true;
  }
  if (!has_pixels(image)) return false;
  check_resample_memory(from, to, 4, kPixelBytes);
  return true;
}

// `image` at `to` into `out`, once prepare_resample has said it can be: from its field when it
// has a complete one (a reduced heatmap shows only colours of its colormap), else from its
// pixels.
void resample_into(const ImageData& image, Size to, PixelForm form, uint8_t* out) {
  if (field_fills_grid(image)) {
    resample_field(image, to, form, out);
  } else {
    resample_pixels(*image_pixels(image), Size{image.width, image.height}, to, form, out);
  }
}

}  // namespace

AxisTaps box_filter(uint32_t source, uint32_t destination) {
  if (source == 0 || destination == 0) throw Panic("box_filter needs two non-zero lengths");
  const double step = static_cast<double>(source) / destination;
  AxisTaps taps;
  taps.start.reserve(static_cast<size_t>(destination) + 1);
  // Each destination covers step sources plus at most two partial ones at its ends.
  const size_t expected = static_cast<size_t>(source) + 2 * static_cast<size_t>(destination);
  taps.index.reserve(expected);
  taps.weight.reserve(expected);
  taps.start.push_back(0);
  for (uint32_t e = 0; e < destination; ++e) {
    const double x0 = e * step;
    const double x1 = x0 + step;
    const uint32_t first = std::min(source - 1, to_u32_clamped(std::floor(x0)));
    const uint32_t last = std::max(std::min(source, to_u32_clamped(std::ceil(x1))), first + 1);
    const size_t begin = taps.index.size();
    float sum = 0.0f;
    for (uint32_t k = first; k < last; ++k) {
      // The length of the overlap of [x0, x1) with source pixel [k, k + 1).
      const float weight = to_float(std::min(x1, k + 1.0) - std::max(x0, static_cast<double>(k)));
      if (!(weight > 0)) continue;
      taps.index.push_back(k);
      taps.weight.push_back(weight);
      sum += weight;
    }
    if (sum > 0) {
      for (size_t t = begin; t < taps.weight.size(); ++t) taps.weight[t] /= sum;
    } else {
      taps.index.push_back(first);
      taps.weight.push_back(1.0f);
    }
    taps.start.push_back(taps.index.size());
  }
  return taps;
}

std::optional<ImageData> resampled_to(const ImageData& image, uint32_t width, uint32_t height) {
  const Size to{width, height};
  if (!prepare_resample(image, to)) return std::nullopt;
  std::vector<uint8_t> pixels(count_of(count_of(width, height), kPixelBytes));
  resample_into(image, to, PixelForm::Straight, pixels.data());
  return ImageData{std::make_shared<const std::vector<uint8_t>>(std::move(pixels)), std::nullopt,
                   width, height};
}

std::optional<LargeArray<uint8_t>> resampled_pixels(const ImageData& image, uint32_t width,
                                                    uint32_t height, PixelForm form) {
  const Size to{width, height};
  if (!prepare_resample(image, to)) return std::nullopt;
  LargeArray<uint8_t> pixels = large_array<uint8_t>(count_of(count_of(width, height), kPixelBytes));
  resample_into(image, to, form, pixels.get());
  return pixels;
}

}  // namespace kestrine::core
