// The native half of bench/bench_deflate.py: the deflate step of the PNG writer on the filtered
// bytes of real pages, with our deflate (zlib-ng) against the system zlib, on one thread. Both
// compress the same kSliceBytes slices as the writer does (raw deflate at level 6, a sync flush
// after every slice but the last, Adler-32 of each), so the ratio is the library's alone.
//
//     bench_deflate NAME=FILTERED.bin...
//
// With --all-workers, our deflate of the same slices on every worker instead, as the writer
// runs it: one line "NAME SECONDS" per page, the best of several runs. bench/bench_figures.py
// prints it beside each figure as the time no PNG of those rows can be written in.
//
//     bench_deflate --all-workers NAME=FILTERED.bin...
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/timing.h"
#include "codec/deflate.h"
#include "codec/png_encode.h"
#include "util/thread_pool.h"

using namespace kestrine;

namespace {

// The slices of `data` as the PNG writer cuts them; returns the compressed size.
template <class Slice>
size_t sliced(const std::vector<uint8_t>& data, Slice&& compress_slice) {
  size_t total = 0;
  for (size_t begin = 0; begin < data.size(); begin += codec::kSliceBytes) {
    const size_t length = std::min(codec::kSliceBytes, data.size() - begin);
    total += compress_slice(data.data() + begin, length, begin + length == data.size());
  }
  return total;
}

size_t ours(const uint8_t* data, size_t length, bool last) {
  const auto out = codec::raw_deflate(data, length, codec::kDeflateLevel,
                                      last ? codec::DeflateEnd::Finish
                                           : codec::DeflateEnd::SyncFlush);
  codec::adler32(codec::kAdler32Start, data, length);
  return out.size();
}

size_t system_zlib(const uint8_t* data, size_t length, bool last) {
  z_stream stream{};
  deflateInit2(&stream, codec::kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&stream, length) + 16);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  const size_t size = out.size() - stream.avail_out;
  deflateEnd(&stream);
  adler32(adler32(0L, Z_NULL, 0), data, static_cast<uInt>(length));
  return size;
}

// The name and the bytes of a NAME=FILTERED.bin argument.
std::pair<std::string, std::vector<uint8_t>> named_file(const std::string& arg) {
  const size_t equals = arg.find('=');
  std::ifstream file(arg.substr(equals + 1), std::ios::binary);
  return {arg.substr(0, equals), {std::istreambuf_iterator<char>(file), {}}};
}

// Our deflate of the writer's slices of `data`, spread over the workers as the writer does it.
void on_all_workers(const std::vector<uint8_t>& data) {
  const size_t slices = std::max<size_t>(1, (data.size() + codec::kSliceBytes - 1) /
                                                codec::kSliceBytes);
  parallel_for_each_index(slices, [&](size_t i) {
    const size_t begin = i * codec::kSliceBytes;
    ours(data.data() + begin, std::min(codec::kSliceBytes, data.size() - begin), i + 1 == slices);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [--all-workers] NAME=FILTERED.bin...\n", argv[0]);
    return 2;
  }
  if (std::string(argv[1]) == "--all-workers") {
    for (int k = 2; k < argc; ++k) {
      const auto [name, data] = named_file(argv[k]);
      std::printf("%s %.6f\n", name.c_str(), bench::best_seconds([&] { on_all_workers(data); }));
    }
    return 0;
  }
  std::printf("%-22s %10s %10s %7s %12s %12s %8s\n", "page", "zlib ms", "ours ms", "speed",
              "zlib bytes", "ours bytes", "size");
  double zlib_total = 0, ours_total = 0;
  size_t zlib_bytes = 0, ours_bytes = 0;
  bool none_larger = true;
  for (int k = 1; k < argc; ++k) {
    const auto [name, data] = named_file(argv[k]);
    size_t theirs_size = 0, ours_size = 0;
    const auto [t_zlib, t_ours] =
        bench::best_times([&] { theirs_size = sliced(data, system_zlib); },
                          [&] { ours_size = sliced(data, ours); });
    std::printf("%-22s %10.1f %10.1f %6.1fx %12zu %12zu %+7.1f%%\n",
                name.c_str(), t_zlib * 1e3, t_ours * 1e3, t_zlib / t_ours,
                theirs_size, ours_size, 100.0 * (static_cast<double>(ours_size) / theirs_size - 1));
    zlib_total += t_zlib;
    ours_total += t_ours;
    zlib_bytes += theirs_size;
    ours_bytes += ours_size;
    none_larger = none_larger && ours_size <= theirs_size;
  }
  std::printf("%-22s %10.1f %10.1f %6.1fx %12zu %12zu %+7.1f%%\n", "all pages", zlib_total * 1e3,
              ours_total * 1e3, zlib_total / ours_total, zlib_bytes, ours_bytes,
              100.0 * (static_cast<double>(ours_bytes) / zlib_bytes - 1));
  std::printf("target: at least 2x faster in total (%s), no page larger (%s)\n",
              zlib_total / ours_total >= 2 ? "met" : "MISSED", none_larger ? "met" : "MISSED");
  return 0;
}
