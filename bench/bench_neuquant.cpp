// The native half of bench/bench_animation.py: the NeuQuant pass alone (learning the palette
// and mapping every pixel to it) on one frame given as raw RGBA bytes, best of several runs.
//
//     bench_neuquant FRAME.rgba WIDTH HEIGHT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/timing.h"
#include "codec/neuquant.h"

using namespace kestrine;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FRAME.rgba WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<uint8_t> rgba{std::istreambuf_iterator<char>(file), {}};
  const size_t pixels = std::strtoull(argv[2], nullptr, 10) * std::strtoull(argv[3], nullptr, 10);
  if (pixels == 0 || rgba.size() != 4 * pixels) {
    std::fprintf(stderr, "%s does not hold %zu RGBA pixels\n", argv[1], pixels);
    return 2;
  }
  std::vector<uint8_t> indices(pixels);
  const double learn = bench::best_seconds(
      [&] { codec::ColorNetwork(rgba.data(), pixels, codec::kSamplingFactor); });
  const codec::ColorNetwork network(rgba.data(), pixels, codec::kSamplingFactor);
  const double map = bench::best_seconds([&] { network.map_pixels(rgba.data(), pixels, indices.data()); });
  const double megapixels = static_cast<double>(pixels) / 1e6;
  std::printf("NeuQuant pass, one frame of %.2f MP on one thread: learning %.2f ms + mapping "
              "%.2f ms = %.1f ms per megapixel\n",
              megapixels, learn * 1e3, map * 1e3, (learn + map) * 1e3 / megapixels);
  return 0;
}
