#include "codec/apng_encode.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "codec/png_encode.h"
#include "util/big_endian.h"
#include "util/checked_size.h"
#include "util/thread_pool.h"

namespace kestrine::codec {
namespace {

// Room reserved beyond the zlib streams: the chunk framing of fcTL and fdAT of each frame,
constexpr size_t kBytesPerFrame = 64;
// and the signature, IHDR, pHYs, acTL and IEND of the file.
constexpr size_t kBytesPerFile = 128;
// An fdAT chunk spends four of its data bytes on the sequence number.
constexpr size_t kMaxFdatStream = kMaxChunkData - 4;

void write_actl(std::vector<uint8_t>& out, uint32_t frames, bool infinite) {
  std::vector<uint8_t> data;
  append_u32_be(data, frames);
  append_u32_be(data, infinite ? 0 : 1);  // number of plays; 0 loops forever
  write_chunk(out, "acTL", data.data(), data.size());
}

// Appends a frame's stream as fdAT chunks, each numbered from `sequence` on: one, unless the
// stream is too long for one chunk. Returns the next free sequence number.
uint32_t write_fdat(std::vector<uint8_t>& out, uint32_t sequence,
                    const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> data;
  for (size_t offset = 0; offset < stream.size(); offset += kMaxFdatStream) {
    const size_t length = std::min(kMaxFdatStream, stream.size() - offset);
    data.clear();
    data.reserve(4 + length);
    append_u32_be(data, sequence++);
    data.insert(data.end(), stream.begin() + static_cast<ptrdiff_t>(offset),
                stream.begin() + static_cast<ptrdiff_t>(offset + length));
    write_chunk(out, "fdAT", data.data(), data.size());
  }
  return sequence;
}

}  // namespace

void write_fctl(std::vector<uint8_t>& out, uint32_t sequence, uint32_t width, uint32_t height,
                uint16_t delay_num, uint16_t delay_den) {
  std::vector<uint8_t> data;
  append_u32_be(data, sequence);
  append_u32_be(data, width);
  append_u32_be(data, height);
  append_u32_be(data, 0);  // x offset
  append_u32_be(data, 0);  // y offset
  append_u16_be(data, delay_num);
  append_u16_be(data, delay_den);
  data.push_back(0);  // dispose op: none
  data.push_back(0);  // blend op: source
  write_chunk(out, "fcTL", data.data(), data.size());
}

std::vector<uint8_t> encode_apng(std::vector<Frame> frames, uint32_t width, uint32_t height,
                                 double dpi, uint16_t delay_num, uint16_t delay_den,
                                 bool infinite) {
  const size_t stride = static_cast<size_t>(width) * 4;
  for (size_t i = 0; i < frames.size(); ++i) {
    check_frame_len(frames[i].byte_size(), stride, width, height, true,
                    static_cast<uint32_t>(i));
  }
  std::vector<std::vector<uint8_t>> streams(frames.size());
  parallel_for_each_index(frames.size(), [&](size_t i) {
    streams[i] = frame_zlib(frames[i].data(), stride, height);
    frames[i].pixels.reset();
  });

  size_t stream_bytes = 0;
  for (const auto& stream : streams) stream_bytes += stream.size();
  std::vector<uint8_t> out(std::begin(kPngSignature), std::end(kPngSignature));
  out.reserve(stream_bytes + *checked_mul(kBytesPerFrame, frames.size()) + kBytesPerFile);
  write_ihdr(out, width, height);
  write_phys(out, pixels_per_metre(dpi));
  // Every frame holds pixels in memory, so the count is far below the 32-bit range.
  write_actl(out, static_cast<uint32_t>(frames.size()), infinite);
  uint32_t sequence = 0;
  write_fctl(out, sequence++, width, height, delay_num, delay_den);
  write_idat(out, streams[0]);
  for (size_t k = 1; k < streams.size(); ++k) {
    write_fctl(out, sequence++, width, height, delay_num, delay_den);
    sequence = write_fdat(out, sequence, streams[k]);
  }
  write_chunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace kestrine::codec
