// The native halves of the colour benchmark (bench/bench_color.py runs this program):
//   map   <count>  times ColorMapper::map_all, the exact pass map_colors runs without the
//                  interpreter, over `count` values made by the same formula as the Python side;
//   sweep          converts every one of the 16,777,216 sRGB byte triples to CAM16-UCS and back
//                  on all workers, and counts the triples that do not come back unchanged.
// Output is one "key value" pair per line for the script to read.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "color/colorspace.h"
#include "color/interp.h"
#include "core/color_mapper.h"
#include "util/thread_pool.h"

using namespace kestrine;

namespace {

constexpr int kRuns = 3;
constexpr uint32_t kTripleCount = 1u << 24;
// Triples per worker job of the sweep: big enough to hide scheduling, small enough to balance.
constexpr size_t kSweepGrain = 1 << 16;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double best_time(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// The benchmark's values: a slow sine over [-1.2, 1.2], so a [-1, 1] range clamps some of them.
std::vector<double> bench_values(size_t count) {
  std::vector<double> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = 1.2 * std::sin(static_cast<double>(i) * 0.001);
  return values;
}

// CPU seconds of this process so far: user (our code) and system (the kernel, here mostly
// faulting in and zeroing the fresh pages of each new output buffer).
std::pair<double, double> cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

int run_map(size_t count) {
  std::vector<color::Rgb8> gray(color::kTableEntries);
  for (size_t i = 0; i < gray.size(); ++i) {
    auto v = static_cast<uint8_t>(i);
    gray[i] = {v, v, v};
  }
  auto lut = std::make_shared<const std::vector<uint8_t>>(color::rgba_lut(gray, 1.0));
  std::vector<double> values = bench_values(count);
  core::ColorMapper mapper(lut, "linear", -1.0, 1.0);
  size_t checksum = 0;
  auto [user_before, system_before] = cpu_seconds();
  double seconds = best_time(kRuns, [&] {
    LargeArray<core::Color> colors = large_array<core::Color>(count);
    mapper.map_all(values, colors.get());
    checksum += colors[count / 3].r;
  });
  auto [user_after, system_after] = cpu_seconds();
  std::printf("map_values %zu\nmap_seconds %.6f\nmap_user_seconds %.6f\nmap_system_seconds %.6f\n"
              "map_checksum %zu\n",
              count, seconds, (user_after - user_before) / kRuns,
              (system_after - system_before) / kRuns, checksum);
  return 0;
}

color::Rgb8 triple_of(uint32_t index) {
  return {static_cast<uint8_t>(index >> 16), static_cast<uint8_t>(index >> 8),
          static_cast<uint8_t>(index)};
}

int run_sweep() {
  std::atomic<uint64_t> mismatches{0};
  std::atomic<int> worst_channel_error{0};
  auto start = std::chrono::steady_clock::now();
  parallel_for_ranges(kTripleCount, kSweepGrain, [&](size_t begin, size_t end) {
    uint64_t local_mismatches = 0;
    int local_worst = 0;
    for (size_t i = begin; i < end; ++i) {
      color::Rgb8 rgb = triple_of(static_cast<uint32_t>(i));
      color::Rgb8 back = color::cam16ucs_to_srgb(color::srgb_to_cam16ucs(rgb));
      if (back == rgb) continue;
      ++local_mismatches;
      for (int c = 0; c < 3; ++c) local_worst = std::max(local_worst, std::abs(back[c] - rgb[c]));
    }
    mismatches += local_mismatches;
    int seen = worst_channel_error.load();
    while (local_worst > seen && !worst_channel_error.compare_exchange_weak(seen, local_worst)) {
    }
  });
  double seconds = seconds_since(start);
  std::printf("sweep_triples %u\nsweep_seconds %.3f\nsweep_mismatches %llu\n"
              "sweep_worst_channel_error %d\n",
              kTripleCount, seconds, static_cast<unsigned long long>(mismatches.load()),
              worst_channel_error.load());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "map") == 0) {
    return run_map(static_cast<size_t>(std::strtoull(argv[2], nullptr, 10)));
  }
  if (argc == 2 && std::strcmp(argv[1], "sweep") == 0) return run_sweep();
  std::fprintf(stderr, "usage: %s map <count> | sweep\n", argv[0]);
  return 2;
}
