#include "numerics/contourf.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "numerics/grid.h"
#include "util/alloc_guard.h"
#include "util/checked_size.h"
#include "util/errors.h"
#include "util/thread_pool.h"

namespace kestrine::numerics {
namespace {

// Tolerance, relative to the span of the edges, within which a value outside the outer edges
// still takes an outer band (values that sit on an edge up to rounding).
constexpr double kEdgeTolerance = 1e-9;
// Output rows per pool task.
constexpr size_t kRowsPerTask = 8;

struct Field {
  std::span<const double> values;
  uint64_t w, h;
  double at(uint64_t x, uint64_t y) const { return values[y * w + x]; }
};

// The first pixel (in raster order) that needed a band missing from the table. Rows are
// painted in parallel, so the earliest failure is kept, which makes the error the same at
// every thread count.
class MissingBand {
 public:
  void record(uint64_t pixel, size_t band) {
    std::lock_guard lock(mutex_);
    if (!found_ || pixel < pixel_) {
      found_ = true;
      pixel_ = pixel;
      band_ = band;
    }
  }
  void throw_if_found(size_t lut_size) const {
    if (!found_) return;
    throw ContractPanic("contourf_image: band " + std::to_string(band_) +
                " is out of range for a band_lut of " + std::to_string(lut_size) + " bytes");
  }

 private:
  std::mutex mutex_;
  bool found_ = false;
  uint64_t pixel_ = 0;
  size_t band_ = 0;
};

}  // namespace

RgbaImage contourf_image(std::span<const double> values, uint64_t w, uint64_t h,
                         std::span<const double> edges, std::span<const uint8_t> band_lut,
                         uint32_t upsample, double caller_bytes_per_pixel) {
  check_grid(values.size(), w, h, "contourf_image");
  if (w < 2 || h < 2 || edges.size() < 2) return RgbaImage{{}, 0, 0};

  // w and h are bounded by the number of values given, so t (w - 1) + 1 fits in 64 bits for
  // any 32-bit t.
  const uint64_t t = std::max<uint32_t>(upsample, 1);
  const uint64_t width = t * (w - 1) + 1;
  const uint64_t height = t * (h - 1) + 1;
  const std::string shape = std::to_string(width) + " x " + std::to_string(height) + " px";
  const double pixels = static_cast<double>(height) * static_cast<double>(width);
  check_alloc("contourf_image", shape, pixels * kRgbaPixelBytes);
  check_available({"contourf_image", shape, "reduce upsample"},
                  pixels * (kRgbaPixelBytes + caller_bytes_per_pixel));

  // The fixed cap bounds the image far below the size_t range.
  const size_t bytes = checked_mul(width, height, kRgbaPixelBytes).value();
  RgbaImage image{std::vector<uint8_t>(bytes, 0), width, height};
  const Field field{values, w, h};
  const double eps = kEdgeTolerance * std::fabs(edges.back() - edges.front());
  const double low = edges.front() - eps;
  const double high = edges.back() + eps;
  const size_t last_band = edges.size() - 2;
  const double step = static_cast<double>(t);
  MissingBand missing;

  parallel_for_ranges(height, kRowsPerTask, [&](size_t row_begin, size_t row_end) {
    for (size_t r = row_begin; r < row_end; ++r) {
      // Row 0 shows the field's last row: larger y is drawn at the top.
      const double fy = static_cast<double>(height - 1 - r) / step;
      const uint64_t y0 = static_cast<uint64_t>(std::floor(fy));
      const uint64_t y1 = std::min(y0 + 1, h - 1);
      const double ty = fy - static_cast<double>(y0);
      for (size_t s = 0; s < width; ++s) {
        const double fx = static_cast<double>(s) / step;
        const uint64_t x0 = static_cast<uint64_t>(std::floor(fx));
        const uint64_t x1 = std::min(x0 + 1, w - 1);
        const double tx = fx - static_cast<double>(x0);
        const double z00 = field.at(x0, y0);
        const double z10 = field.at(x1, y0);
        const double z01 = field.at(x0, y1);
        const double z11 = field.at(x1, y1);
        if (!(std::isfinite(z00) && std::isfinite(z10) && std::isfinite(z01) &&
              std::isfinite(z11))) {
          continue;
        }
        const double r0 = z00 + tx * (z10 - z00);
        const double r1 = z01 + tx * (z11 - z01);
        const double v = r0 + ty * (r1 - r0);
        if (v < low || v > high) continue;
        size_t band = 0;
        while (band < last_band && v >= edges[band + 1]) ++band;
        const uint64_t pixel = r * width + s;
        if (band_lut.size() < (band + 1) * kRgbaPixelBytes) {
          missing.record(pixel, band);
          return;  // the rest of this task's rows come later in raster order
        }
        std::copy_n(band_lut.data() + band * kRgbaPixelBytes, kRgbaPixelBytes,
                    image.rgba.data() + pixel * kRgbaPixelBytes);
      }
    }
  });
  missing.throw_if_found(band_lut.size());
  return image;
}

}  // namespace kestrine::numerics
