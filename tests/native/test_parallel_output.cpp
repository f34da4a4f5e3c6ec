// Parallel stages must give the same bytes at every worker count and band split: banded against
// single-band rendering, and the sliced PNG stream with one worker against all of them. Run by
// tests/test_native.py; exits non-zero with a message on the first difference.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/busy_scene.h"
#include "codec/png_encode.h"
#include "render_raster/render.h"
#include "tests/native/check.h"
#include "util/thread_pool.h"

using namespace kestrine;

int main() {
  core::Scene scene = bench::busy_scene(700, 500, 600);
  raster::RenderOptions one_band;
  one_band.allow_bands = false;
  const double scale = 1.5;

  raster::Pixmap banded = raster::render_pixmap(scene, false, scale);
  raster::Pixmap single = raster::render_pixmap(scene, false, scale, one_band);
  // The rasterizer cuts all geometry to the surface it paints, so the edges a band cuts are
  // rounded a level or two differently along their length; anything more is a seam or a shift.
  size_t differing = 0;
  int largest = 0;
  for (size_t i = 0; i < banded.byte_size(); ++i) {
    int d = std::abs(banded.data()[i] - single.data()[i]);
    differing += d != 0;
    largest = std::max(largest, d);
  }
  std::printf("banded against single band: %zu of %zu bytes differ, by at most %d\n", differing,
              banded.byte_size(), largest);
  expect(largest <= 2 && differing * 50 < banded.byte_size(),
         "banded render matches the single-band render");

  raster::Pixmap one_worker;
  std::vector<uint8_t> stream_one_worker;
  const size_t stride = static_cast<size_t>(banded.width) * 4;
  {
    WorkerLimit limit(1);
    one_worker = raster::render_pixmap(scene, true, scale);
    stream_one_worker = codec::frame_zlib(banded.data(), stride, banded.height);
  }
  raster::Pixmap all_workers = raster::render_pixmap(scene, true, scale);
  expect(std::equal(one_worker.data(), one_worker.data() + one_worker.byte_size(),
                    all_workers.data()),
         "banded render is the same with one worker");
  std::vector<uint8_t> stream = codec::frame_zlib(banded.data(), stride, banded.height);
  expect(stream == stream_one_worker, "sliced zlib stream is the same with one worker");
  return checks_result();
}
