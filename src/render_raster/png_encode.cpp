/*
 * Encodes a rendered page as a PNG file. Each row gets the adaptive filter with the smallest sum
 * of signed magnitudes, and the filtered rows are deflated in parallel slices that join into one
 * zlib stream. The stream is then wrapped in IHDR, pHYs, IDAT and IEND chunks after the signature.
 * scene_to_png drives this path: render, convert to straight alpha when transparent, check the
 * length, compress, free the pixels, assemble.
 */
#include "render_raster/png_encode.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render_raster/render.h"
#include "util/errors.h"
#include "util/thread_pool.h"

namespace kestrine::raster {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kBytesPerPixel = 4;
// Rows filtered per task: enough to amortise the hand-off, few enough to balance.
constexpr size_t kFilterRowGrain = 16;
// A chunk's length field is a signed 31-bit quantity.
constexpr size_t kMaxChunkData = 2147483647;

// Big-endian, as PNG stores every multi-byte integer.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Predicts from left a, above b and upper-left c by picking whichever is closest to a + b - c,
// with ties going to a, then b. For example, a=10, b=20, c=15 gives p=15 and distances 5, 5, 0, so
// c.
uint8_t paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

// Writes filter `type` of `row` into `out` and returns the sum of magnitudes of the bytes read
// as signed values. The first pixel has no left neighbour; the row above the first is zeros.
uint64_t filter_candidate(uint8_t type, const uint8_t* row, const uint8_t* above, size_t stride,
                          uint8_t* out) {
  const size_t bpp = std::min(kBytesPerPixel, stride);
  // The first pixel's bytes use zero for left and upper-left, which turns Sub into None, Average
  // into half of above and Paeth into above.
  for (size_t i = 0; i < bpp; ++i) {
    switch (type) {
      case 0:
      case 1: out[i] = row[i]; break;
      case 2: out[i] = static_cast<uint8_t>(row[i] - above[i]); break;
      case 3: out[i] = static_cast<uint8_t>(row[i] - above[i] / 2); break;
      case 4: out[i] = static_cast<uint8_t>(row[i] - paeth(0, above[i], 0)); break;
    }
  }
  switch (type) {
    case 0:
      for (size_t i = bpp; i < stride; ++i) out[i] = row[i];
      break;
    case 1:
      for (size_t i = bpp; i < stride; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
      break;
    case 2:
      for (size_t i = bpp; i < stride; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      break;
    case 3:
      for (size_t i = bpp; i < stride; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + above[i]) >> 1));
      }
      break;
    case 4:
      for (size_t i = bpp; i < stride; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - paeth(row[i - bpp], above[i], above[i - bpp]));
      }
      break;
  }
  uint64_t sum = 0;
  // Bytes from 128 count as negative, so 255 adds 1 and 128 adds 128, which favours residuals near
  // zero.
  for (size_t i = 0; i < stride; ++i) sum += out[i] < 128 ? out[i] : 256 - out[i];
  return sum;
}

// Filters one row into out[0] (type byte) and out[1..]: the candidate with the smallest sum,
// ties to the lower filter type.
void filter_row(const uint8_t* row, const uint8_t* above, size_t stride, uint8_t* out,
                uint8_t* scratch) {
  // Type 0 always beats UINT64_MAX, so out[0] is always written, and a later type must be strictly
  // smaller to replace it.
  uint64_t best_sum = UINT64_MAX;
  for (uint8_t type = 0; type < 5; ++type) {
    uint64_t sum = filter_candidate(type, row, above, stride, scratch);
    if (sum < best_sum) {
      best_sum = sum;
      out[0] = type;
      std::memcpy(out + 1, scratch, stride);
    }
  }
}

// Raw-deflates one slice; `last` ends it with the final block, else with a sync flush.
std::vector<uint8_t> deflate_slice(const uint8_t* data, size_t length, bool last) {
  z_stream stream{};
  // Window bits of -15 give raw deflate with no zlib header or checksum, because frame_zlib writes
  // those once around all slices.
  if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw Panic("deflate compressor could not be initialised");
  }
  std::vector<uint8_t> out(deflateBound(&stream, length) + 16);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // A sync flush ends the slice on a byte boundary without the final-block bit, so slices joined
  // end to end decode as one deflate stream that only the last slice closes.
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  int status;
  while (true) {
    status = deflate(&stream, flush);
    // A sync flush is complete only when deflate returns with output space left, since a full
    // buffer may still have bytes pending.
    bool done = last ? status == Z_STREAM_END : (status == Z_OK && stream.avail_out > 0);
    if (done) break;
    if (status != Z_OK && status != Z_BUF_ERROR) {
      deflateEnd(&stream);
      throw Panic("deflate failed on an in-memory slice");
    }
    // Out of room: the buffer doubles and deflate resumes where its output stopped, and
    // Z_BUF_ERROR here only means it could make no progress.
    size_t used = out.size() - stream.avail_out;
    out.resize(out.size() * 2);
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<uInt>(out.size() - used);
  }
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

void check_frame_len(size_t length, size_t stride, uint32_t width, uint32_t height,
                     bool animation_frame, uint32_t frame_index) {
  // For example, width 3, stride 12 and height 2 expect 24 bytes, and any other length throws a
  // ValueError naming the frame.
  const size_t expected = stride * height;
  if (length == expected) return;
  std::string label = animation_frame ? "frame " + std::to_string(frame_index) : "pixel buffer";
  throw ValueError(label + " is " + std::to_string(length) + " bytes, expected " +
                   std::to_string(expected) + " for " + std::to_string(width) + " x " +
                   std::to_string(height));
}

std::vector<uint8_t> frame_zlib(const uint8_t* pixels, size_t stride, uint32_t height) {
  const size_t filtered_stride = stride + 1;
  std::vector<uint8_t> filtered(filtered_stride * height);
  const std::vector<uint8_t> zero_row(stride, 0);
  // Rows filter independently because each reads the unfiltered row above from `pixels`, so tasks
  // share only the output, and each task owns its scratch row.
  parallel_for_ranges(height, kFilterRowGrain, [&](size_t begin, size_t end) {
    std::vector<uint8_t> scratch(stride);
    for (size_t y = begin; y < end; ++y) {
      const uint8_t* above = y == 0 ? zero_row.data() : pixels + (y - 1) * stride;
      filter_row(pixels + y * stride, above, stride, filtered.data() + y * filtered_stride,
                 scratch.data());
    }
  });

  const size_t total = filtered.size();
  // There is at least one slice, so an empty image still yields a finished deflate stream.
  const size_t slices = std::max<size_t>(1, (total + kSliceBytes - 1) / kSliceBytes);
  std::vector<std::vector<uint8_t>> compressed(slices);
  std::vector<uLong> checksums(slices);
  parallel_for_each_index(slices, [&](size_t i) {
    size_t begin = i * kSliceBytes;
    size_t length = std::min(kSliceBytes, total - begin);
    compressed[i] = deflate_slice(filtered.data() + begin, length, i + 1 == slices);
    // Each slice's Adler-32 starts from a fresh seed, and adler32_combine below joins them in
    // slice order using each slice's length.
    checksums[i] = adler32(adler32(0L, Z_NULL, 0), filtered.data() + begin,
                           static_cast<uInt>(length));
  });

  size_t size = 6;
  for (const auto& slice : compressed) size += slice.size();
  std::vector<uint8_t> stream;
  stream.reserve(size);
  stream.push_back(0x78);
  stream.push_back(0x9C);
  // 1 is the Adler-32 of no bytes, the seed that the first combine extends.
  uLong adler = 1;
  for (size_t i = 0; i < slices; ++i) {
    stream.insert(stream.end(), compressed[i].begin(), compressed[i].end());
    size_t length = std::min(kSliceBytes, total - i * kSliceBytes);
    adler = adler32_combine(adler, checksums[i], static_cast<z_off_t>(length));
  }
  put_u32(stream, static_cast<uint32_t>(adler));
  return stream;
}

void write_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data,
                 size_t length) {
  put_u32(out, static_cast<uint32_t>(length));
  const auto* type_bytes = reinterpret_cast<const uint8_t*>(type);
  out.insert(out.end(), type_bytes, type_bytes + 4);
  if (length > 0) out.insert(out.end(), data, data + length);
  uLong crc = crc32(0L, Z_NULL, 0);
  // The CRC covers the type and the data but not the length field.
  crc = crc32(crc, type_bytes, 4);
  // crc32_z takes the whole length, also beyond 4 GiB.
  crc = crc32_z(crc, data, length);
  put_u32(out, static_cast<uint32_t>(crc));
}

void write_ihdr(std::vector<uint8_t>& out, uint32_t width, uint32_t height) {
  std::vector<uint8_t> data;
  put_u32(data, width);
  put_u32(data, height);
  data.insert(data.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, adaptive filters, no interlace
  write_chunk(out, "IHDR", data.data(), data.size());
}

void write_phys(std::vector<uint8_t>& out, uint32_t pixels_per_metre) {
  std::vector<uint8_t> data;
  put_u32(data, pixels_per_metre);
  put_u32(data, pixels_per_metre);
  data.push_back(1);  // unit: metre
  write_chunk(out, "pHYs", data.data(), data.size());
}

uint32_t pixels_per_metre(double dpi) {
  // Converts inches to metres: 72 dpi gives 72 / 0.0254 ≈ 2834.6, stored as 2835. NaN or
  // non-positive results record 0, and values beyond 32 bits saturate.
  double value = std::round(dpi / 0.0254);
  if (!(value > 0)) return 0;
  return value >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(value);
}

void unpremultiply(std::vector<uint8_t>& rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    uint8_t alpha = rgba[i + 3];
    if (alpha == 255) continue;
    float factor = static_cast<float>(alpha) / 255.0f;
    for (size_t k = 0; k < 3; ++k) {
      // The +0.5 rounds, so 64 at alpha 128 gives 64 / 0.502 = 127.5, stored as 128. At alpha 0,
      // 0/0 is NaN and becomes 0, while a larger channel goes to infinity and clamps to 255.
      float value = static_cast<float>(rgba[i + k]) / factor + 0.5f;
      rgba[i + k] = std::isnan(value) ? 0 : static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
    }
  }
}

std::vector<uint8_t> scene_to_png(const core::Scene& scene, double dpi, bool transparent) {
  // 72 dpi is scale 1 from points, since dpi / 72 is pixels per point.
  const double effective_dpi = std::isfinite(dpi) && dpi > 0 ? dpi : 72.0;
  Pixmap pixmap = render_pixmap(scene, transparent, effective_dpi / 72.0);
  if (transparent) unpremultiply(pixmap.data);
  const size_t stride = static_cast<size_t>(pixmap.width) * 4;
  check_frame_len(pixmap.data.size(), stride, pixmap.width, pixmap.height, false, 0);
  std::vector<uint8_t> zlib = frame_zlib(pixmap.data.data(), stride, pixmap.height);
  pixmap.data = {};  // the pixels are no longer needed; free them before assembling

  std::vector<uint8_t> png(std::begin(kSignature), std::end(kSignature));
  png.reserve(zlib.size() + 128);
  write_ihdr(png, pixmap.width, pixmap.height);
  write_phys(png, pixels_per_metre(effective_dpi));
  // One IDAT; a stream too long for one chunk's length field continues in further IDATs.
  for (size_t offset = 0; offset < zlib.size(); offset += kMaxChunkData) {
    // Each IDAT holds at most kMaxChunkData bytes, and decoders concatenate their data back into
    // one zlib stream.
    write_chunk(png, "IDAT", zlib.data() + offset, std::min(kMaxChunkData, zlib.size() - offset));
  }
  write_chunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace kestrine::raster
