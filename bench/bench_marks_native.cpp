// The native half of bench/bench_marks.py: a 4000 x 4000 colormapped field drawn into
// 1000 x 1000 device pixels is resampled once per render, banded renders included. Timed side by
// side: the pre-sampling alone (image_pixmap, what the render cache holds), and renders of the
// page with and without the image, banded (bands read the cache) and as one band. If each band
// resampled, the banded render would cost the pre-sampling times the band count. Prints
// "key value" lines.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "core/color_mapper.h"
#include "core/image.h"
#include "render_raster/image_draw.h"
#include "render_raster/render.h"

using namespace kestrine;

namespace {

constexpr uint32_t kSide = 4000;
constexpr double kPage = 1000;  // points, rendered at one pixel per point
// Runs per measurement; the best is kept.
constexpr int kRuns = 5;

double seconds_of(const std::function<void()>& work) {
  double best = 1e300;
  for (int r = 0; r < kRuns; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                              .count());
  }
  return best;
}

core::ImageNode field_node() {
  std::vector<double> values(static_cast<size_t>(kSide) * kSide);
  for (uint32_t r = 0; r < kSide; ++r) {
    for (uint32_t c = 0; c < kSide; ++c) {
      values[static_cast<size_t>(r) * kSide + c] = std::sin(c * 0.003) * std::cos(r * 0.002);
    }
  }
  auto lut = std::make_shared<std::vector<uint8_t>>();
  for (int i = 0; i < 256; ++i) lut->insert(lut->end(), {uint8_t(i), uint8_t(255 - i), 128, 255});
  const core::ColorMapper mapper(lut, "linear", -1.0, 1.0);
  return core::colormapped_image_node(values, kSide, kSide, mapper, true, false,
                                      {0, 0, kPage, kPage});
}

// A page the renderer paints in parallel bands: a path that paints nothing but counts as busy,
// and the image when asked.
core::Scene page(const core::ImageNode* image) {
  core::Scene scene(kPage, kPage);
  std::vector<core::Point> zigzag;
  for (int k = 0; k < 2000; ++k) zigzag.push_back({k % 2 * kPage, k * kPage / 1999});
  core::PathNode filler;
  filler.path = core::polyline_path(zigzag, false);
  filler.fill = core::Color{0, 0, 0, 0};
  scene.push_node(core::Node{std::move(filler)});
  if (image != nullptr) scene.push_node(core::Node{*image});
  return scene;
}

}  // namespace

int main() {
  const core::ImageNode image = field_node();
  const core::Scene with_image = page(&image);
  const core::Scene without_image = page(nullptr);
  raster::RenderOptions one_band;
  one_band.allow_bands = false;

  const double presample = seconds_of([&] { raster::image_pixmap(image.image, 1000, 1000); });
  const double banded = seconds_of([&] { raster::render_pixmap(with_image, false, 1.0); });
  const double single =
      seconds_of([&] { raster::render_pixmap(with_image, false, 1.0, one_band); });
  const double page_only = seconds_of([&] { raster::render_pixmap(without_image, false, 1.0); });
  const uint32_t rows = static_cast<uint32_t>(kPage);
  std::printf("bands %u\n", (rows + raster::kBandRows - 1) / raster::kBandRows);
  std::printf("presample_seconds %.6f\n", presample);
  std::printf("banded_seconds %.6f\n", banded);
  std::printf("single_band_seconds %.6f\n", single);
  std::printf("page_without_image_seconds %.6f\n", page_only);
  return 0;
}
