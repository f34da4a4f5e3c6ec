#include "codec/deflate.h"

#include <zlib-ng.h>

#include <algorithm>
#include <new>

#include "util/big_endian.h"
#include "util/errors.h"

namespace kestrine::codec {
namespace {

// The library counts its buffers in 32-bit lengths, so input and output pass through in pieces
// no longer than this.
constexpr size_t kPieceBytes = size_t{1} << 30;
// A raw stream: no header or trailer of the library's own, a 32 KiB window.
constexpr int kRawWindowBits = -15;
constexpr int kMemoryLevel = 8;

// The one owner of a zng_stream: zng_deflateEnd runs on every path out, also when growing the
// output throws.
class RawDeflater {
 public:
  explicit RawDeflater(int level) {
    const int32_t status = zng_deflateInit2(&stream_, level, Z_DEFLATED, kRawWindowBits,
                                            kMemoryLevel, Z_DEFAULT_STRATEGY);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (status != Z_OK) throw ContractPanic("deflate compressor could not be initialised");
  }
  ~RawDeflater() { zng_deflateEnd(&stream_); }
  RawDeflater(const RawDeflater&) = delete;
  RawDeflater& operator=(const RawDeflater&) = delete;

  // Compresses all of `data` onto the end of `out`, ending as `end` says.
  void run(const uint8_t* data, size_t size, DeflateEnd end, std::vector<uint8_t>& out) {
    const int32_t flush = end == DeflateEnd::Finish ? Z_FINISH : Z_SYNC_FLUSH;
    // The bound covers the final block; a sync flush adds a few bytes more.
    constexpr size_t kFlushBytes = 16;
    size_t written = out.size();
    out.resize(written + zng_deflateBound(&stream_, std::min(size, kPieceBytes)) + kFlushBytes);
    size_t consumed = 0;
    while (true) {
      const size_t piece = std::min(size - consumed, kPieceBytes);
      const bool last_piece = consumed + piece == size;
      if (out.size() == written) out.resize(out.size() * 2);
      stream_.next_in = data + consumed;
      stream_.avail_in = static_cast<uint32_t>(piece);
      stream_.next_out = out.data() + written;
      stream_.avail_out = static_cast<uint32_t>(std::min(out.size() - written, kPieceBytes));
      const uint32_t offered = stream_.avail_out;
      const int32_t status = zng_deflate(&stream_, last_piece ? flush : Z_NO_FLUSH);
      written += offered - stream_.avail_out;
      consumed += piece - stream_.avail_in;
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        throw Panic("deflate failed on an in-memory buffer");
      }
      // Done once the last input is in and the flush left output room to spare (a sync flush)
      // or the final block is out.
      const bool done = end == DeflateEnd::Finish ? status == Z_STREAM_END
                                                  : last_piece && stream_.avail_in == 0 &&
                                                        stream_.avail_out > 0;
      if (done) break;
    }
    out.resize(written);
  }

 private:
  zng_stream stream_{};
};

}  // namespace

std::vector<uint8_t> raw_deflate(const uint8_t* data, size_t size, int level, DeflateEnd end) {
  std::vector<uint8_t> out;
  RawDeflater(level).run(data, size, end, out);
  return out;
}

void append_zlib_header(std::vector<uint8_t>& out, int level) {
  constexpr uint8_t kDeflate32K = 0x78;  // method 8, window 2^(7 + 8)
  // The level field: 0 fastest, 1 fast, 2 default, 3 maximum compression.
  const int level_field = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  uint8_t flags = static_cast<uint8_t>(level_field << 6);
  flags = static_cast<uint8_t>(flags + 31 - (kDeflate32K * 256 + flags) % 31);
  out.push_back(kDeflate32K);
  out.push_back(flags);
}

std::vector<uint8_t> zlib_stream(const uint8_t* data, size_t size, int level) {
  std::vector<uint8_t> out;
  append_zlib_header(out, level);
  RawDeflater(level).run(data, size, DeflateEnd::Finish, out);
  append_u32_be(out, adler32(kAdler32Start, data, size));
  return out;
}

uint32_t adler32(uint32_t adler, const uint8_t* data, size_t size) {
  // zng_adler32_z takes the whole length, also beyond 4 GiB; with no data it would reset the
  // value.
  if (size == 0) return adler;
  return zng_adler32_z(adler, data, size);
}

uint32_t adler32_combine(uint32_t first, uint32_t second, size_t second_size) {
  return zng_adler32_combine(first, second, static_cast<z_off64_t>(second_size));
}

uint32_t crc32(uint32_t crc, const uint8_t* data, size_t size) {
  if (size == 0) return crc;
  return zng_crc32_z(crc, data, size);
}

}  // namespace kestrine::codec
