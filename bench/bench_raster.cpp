// Banded against single-band rendering of one busy page, and the sliced PNG deflate on all
// workers against one-thread zlib level 6 of the same filtered bytes. Ratios are measured side
// by side in one run; absolute times are only context.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/busy_scene.h"
#include "bench/timing.h"
#include "codec/png_encode.h"
#include "render_raster/render.h"
#include "util/thread_pool.h"

using namespace kestrine;

namespace {

// One-thread zlib level 6 of the filtered image (rows filtered the same way, by the writer).
std::vector<uint8_t> plain_zlib(const std::vector<uint8_t>& filtered) {
  uLongf size = compressBound(filtered.size());
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, filtered.data(), filtered.size(), 6);
  out.resize(size);
  return out;
}

}  // namespace

int main() {
  // 2400 x 1800 px: a 1728 x 1296 point page at 100 dpi.
  const double dpi = 100.0;
  core::Scene scene = bench::busy_scene(1728, 1296, 3000);
  raster::RenderOptions one_band;
  one_band.allow_bands = false;

  raster::Pixmap banded, single;
  auto [t_banded, t_single] =
      bench::best_times([&] { banded = raster::render_pixmap(scene, false, dpi / 72); },
                        [&] { single = raster::render_pixmap(scene, false, dpi / 72, one_band); });
  double t_banded_one_worker = 1e300;
  {
    WorkerLimit limit(1);
    for (int r = 0; r < 3; ++r) {
      t_banded_one_worker =
          std::min(t_banded_one_worker,
                   bench::seconds_of([&] { raster::render_pixmap(scene, false, dpi / 72); }));
    }
  }
  std::printf("render %u x %u px, 3000 paths in nested clipped groups\n", banded.width,
              banded.height);
  std::printf("  banded      %8.3f s\n  one band    %8.3f s\n", t_banded, t_single);
  std::printf("  banded on one worker %8.3f s (the cost of repainting per band)\n",
              t_banded_one_worker);
  size_t differing = 0;
  for (size_t i = 0; i < banded.byte_size(); ++i) differing += banded.data()[i] != single.data()[i];
  std::printf("  speed-up    %8.2fx (target >= 1.6x); bytes differing from one band: %zu\n",
              t_single / t_banded, differing);

  const size_t stride = static_cast<size_t>(banded.width) * 4;
  std::vector<uint8_t> sliced = codec::frame_zlib(banded.data(), stride, banded.height);
  // The same filtered bytes, recovered from our own stream, compressed by zlib on one thread.
  std::vector<uint8_t> filtered((stride + 1) * banded.height);
  uLongf filtered_size = filtered.size();
  uncompress(filtered.data(), &filtered_size, sliced.data(), sliced.size());
  std::vector<uint8_t> reference;
  auto [t_sliced, t_zlib] =
      bench::best_times([&] { sliced = codec::frame_zlib(banded.data(), stride, banded.height); },
                        [&] { reference = plain_zlib(filtered); });
  std::printf("frame_zlib of %zu filtered bytes\n", filtered.size());
  std::printf("  sliced, all workers (incl. filtering) %8.3f s, %zu bytes\n", t_sliced,
              sliced.size());
  std::printf("  zlib level 6, one thread             %8.3f s, %zu bytes\n", t_zlib,
              reference.size());
  std::printf("  speed-up %.2fx (target >= 1.7x), size ratio %.4f (target <= 1.02)\n",
              t_zlib / t_sliced, static_cast<double>(sliced.size()) / reference.size());
  return 0;
}
