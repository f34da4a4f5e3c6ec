#include "codec/png_encode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "codec/deflate.h"
#include "util/big_endian.h"
#include "util/checked_size.h"
#include "util/errors.h"
#include "util/number_format.h"
#include "util/large_buffer.h"
#include "util/thread_pool.h"

namespace kestrine::codec {
namespace {

constexpr size_t kBytesPerPixel = 4;
// Rows filtered per task: enough to amortise the hand-off, few enough to balance.
constexpr size_t kFilterRowGrain = 16;

// The Paeth predictor in a branch-free form the compiler can vectorise: of left (a), above (b)
// and upper-left (c), the one closest to a + b - c, ties in the order a, b, c. Sixteen bits hold
// every intermediate (|a + b - 2c| <= 510) and let eight bytes go through one vector register.
inline int16_t paeth(int16_t a, int16_t b, int16_t c) {
  int16_t pa = static_cast<int16_t>(std::abs(b - c));
  int16_t pb = static_cast<int16_t>(std::abs(a - c));
  int16_t pc = static_cast<int16_t>(std::abs(a + b - 2 * c));
  int16_t b_or_c = pb <= pc ? b : c;
  return pa <= pb && pa <= pc ? a : b_or_c;
}

// A filtered byte's weight in the filter choice: its magnitude read as a signed value.
inline uint32_t magnitude(int filtered) { return std::abs(static_cast<int8_t>(filtered)); }

// Row bytes scored per block: the 32-bit block sums cannot overflow (2^16 * 128 < 2^32).
constexpr size_t kScoreBlock = 65536;

// The filter's loops are compiled twice, and the wider vectors are used where the processor has
// them: scoring five candidates per byte is most of the filter's time.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define KESTRINE_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define KESTRINE_WIDE_VECTORS
#endif

// Row bytes per stretch checked for flatness: a few dozen pixels.
constexpr size_t kFlatStretch = 128;

// Whether bytes [begin, end) of a row, and the pixel before them, are one pixel repeated and the
// same as the row above. Every candidate but None then predicts each byte exactly, so their
// scores do not grow there: pages are mostly such stretches of background.
bool is_flat(const uint8_t* row, const uint8_t* above, size_t begin, size_t end) {
  return std::memcmp(row + begin - kBytesPerPixel, above + begin - kBytesPerPixel,
                     end - begin + kBytesPerPixel) == 0 &&
         std::memcmp(row + begin, row + begin - kBytesPerPixel, end - begin) == 0;
}

// Adds the five candidates' scores of bytes [begin, end) of a row, all with a left neighbour.
KESTRINE_WIDE_VECTORS void score_block(const uint8_t* row, const uint8_t* above, size_t begin, size_t end,
                 uint64_t sums[5]) {
  uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  for (size_t stretch = begin; stretch < end; stretch += kFlatStretch) {
    const size_t stretch_end = std::min(end, stretch + kFlatStretch);
    if (is_flat(row, above, stretch, stretch_end)) {
      for (size_t i = stretch; i < stretch_end; ++i) s0 += magnitude(row[i]);
      continue;
    }
    for (size_t i = stretch; i < stretch_end; ++i) {
      int16_t x = row[i], a = row[i - kBytesPerPixel], b = above[i], c = above[i - kBytesPerPixel];
      s0 += magnitude(x);
      s1 += magnitude(x - a);
      s2 += magnitude(x - b);
      s3 += magnitude(x - ((a + b) >> 1));
      s4 += magnitude(x - paeth(a, b, c));
    }
  }
  sums[0] += s0;
  sums[1] += s1;
  sums[2] += s2;
  sums[3] += s3;
  sums[4] += s4;
}

// Writes filter `type` of the bytes [begin, end) of a row, all with a left neighbour.
KESTRINE_WIDE_VECTORS void write_filtered(uint8_t type, const uint8_t* row, const uint8_t* above, size_t begin,
                    size_t end, uint8_t* out) {
  const size_t bpp = kBytesPerPixel;
  switch (type) {
    case 0:
      for (size_t i = begin; i < end; ++i) out[i] = row[i];
      break;
    case 1:
      for (size_t i = begin; i < end; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
      break;
    case 2:
      for (size_t i = begin; i < end; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      break;
    case 3:
      for (size_t i = begin; i < end; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + above[i]) >> 1));
      }
      break;
    default:
      for (size_t i = begin; i < end; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - paeth(row[i - bpp], above[i], above[i - bpp]));
      }
      break;
  }
}

// Filters one row into out[0] (type byte) and out[1..]. All five candidates are scored first;
// the smallest sum of magnitudes wins, ties to the lower filter type; only the winner is written.
void filter_row(const uint8_t* row, const uint8_t* above, size_t stride, uint8_t* out) {
  const size_t head = std::min(kBytesPerPixel, stride);  // the first pixel: no left neighbour
  uint64_t sums[5] = {0, 0, 0, 0, 0};
  for (size_t i = 0; i < head; ++i) {
    int x = row[i], b = above[i];
    sums[0] += magnitude(x);
    sums[1] += magnitude(x);
    sums[2] += magnitude(x - b);
    sums[3] += magnitude(x - (b >> 1));
    sums[4] += magnitude(x - paeth(0, b, 0));
  }
  for (size_t begin = head; begin < stride; begin += kScoreBlock) {
    score_block(row, above, begin, std::min(stride, begin + kScoreBlock), sums);
  }
  uint8_t best = 0;
  for (uint8_t type = 1; type < 5; ++type) {
    if (sums[type] < sums[best]) best = type;
  }
  out[0] = best;
  uint8_t* filtered = out + 1;
  for (size_t i = 0; i < head; ++i) {
    int b = above[i];
    int predictor = best == 2 ? b : best == 3 ? b >> 1 : best == 4 ? paeth(0, b, 0) : 0;
    filtered[i] = static_cast<uint8_t>(row[i] - predictor);
  }
  write_filtered(best, row, above, head, stride, filtered);
}

}  // namespace

void check_frame_len(size_t length, size_t stride, uint32_t width, uint32_t height,
                     bool animation_frame, uint32_t frame_index) {
  const std::optional<size_t> expected = checked_mul(stride, height);
  if (expected && length == *expected) return;
  // A product beyond size_t matches no buffer; it is still reported by its (rounded) value.
  const std::string expected_text =
      expected ? std::to_string(*expected)
               : fixed_decimals(static_cast<double>(stride) * static_cast<double>(height), 0);
  std::string label = animation_frame ? "frame " + std::to_string(frame_index) : "pixel buffer";
  throw ValueError(label + " is " + std::to_string(length) + " bytes, expected " +
                   expected_text + " for " + std::to_string(width) + " x " +
                   std::to_string(height));
}

std::vector<uint8_t> frame_zlib(const uint8_t* pixels, size_t stride, uint32_t height) {
  const size_t filtered_stride = stride + 1;
  const size_t total = filtered_stride * height;
  // Every byte is written by the row filter, so the buffer is not filled first.
  LargeArray<uint8_t> filtered = large_array<uint8_t>(total);
  const std::vector<uint8_t> zero_row(stride, 0);
  parallel_for_ranges(height, kFilterRowGrain, [&](size_t begin, size_t end) {
    for (size_t y = begin; y < end; ++y) {
      const uint8_t* above = y == 0 ? zero_row.data() : pixels + (y - 1) * stride;
      filter_row(pixels + y * stride, above, stride, filtered.get() + y * filtered_stride);
    }
  });

  const size_t slices = std::max<size_t>(1, (total + kSliceBytes - 1) / kSliceBytes);
  std::vector<std::vector<uint8_t>> compressed(slices);
  std::vector<uint32_t> checksums(slices);
  parallel_for_each_index(slices, [&](size_t i) {
    size_t begin = i * kSliceBytes;
    size_t length = std::min(kSliceBytes, total - begin);
    const bool last = i + 1 == slices;
    compressed[i] = raw_deflate(filtered.get() + begin, length, kDeflateLevel,
                                last ? DeflateEnd::Finish : DeflateEnd::SyncFlush);
    checksums[i] = adler32(kAdler32Start, filtered.get() + begin, length);
  });

  size_t size = 6;
  for (const auto& slice : compressed) size += slice.size();
  std::vector<uint8_t> stream;
  stream.reserve(size);
  append_zlib_header(stream, kDeflateLevel);
  uint32_t adler = kAdler32Start;
  for (size_t i = 0; i < slices; ++i) {
    stream.insert(stream.end(), compressed[i].begin(), compressed[i].end());
    size_t length = std::min(kSliceBytes, total - i * kSliceBytes);
    adler = adler32_combine(adler, checksums[i], length);
  }
  append_u32_be(stream, adler);
  return stream;
}

void write_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data,
                 size_t length) {
  append_u32_be(out, static_cast<uint32_t>(length));
  const auto* type_bytes = reinterpret_cast<const uint8_t*>(type);
  out.insert(out.end(), type_bytes, type_bytes + 4);
  if (length > 0) out.insert(out.end(), data, data + length);
  const uint32_t crc = crc32(crc32(0, type_bytes, 4), data, length);
  append_u32_be(out, crc);
}

void write_ihdr(std::vector<uint8_t>& out, uint32_t width, uint32_t height) {
  std::vector<uint8_t> data;
  append_u32_be(data, width);
  append_u32_be(data, height);
  data.insert(data.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, adaptive filters, no interlace
  write_chunk(out, "IHDR", data.data(), data.size());
}

void write_phys(std::vector<uint8_t>& out, uint32_t pixels_per_metre) {
  std::vector<uint8_t> data;
  append_u32_be(data, pixels_per_metre);
  append_u32_be(data, pixels_per_metre);
  data.push_back(1);  // unit: metre
  write_chunk(out, "pHYs", data.data(), data.size());
}

void write_idat(std::vector<uint8_t>& out, const std::vector<uint8_t>& stream) {
  for (size_t offset = 0; offset < stream.size(); offset += kMaxChunkData) {
    write_chunk(out, "IDAT", stream.data() + offset,
                std::min(kMaxChunkData, stream.size() - offset));
  }
}

std::vector<uint8_t> png_file(uint32_t width, uint32_t height,
                              std::optional<uint32_t> pixels_per_metre,
                              const std::vector<uint8_t>& zlib) {
  std::vector<uint8_t> png(std::begin(kPngSignature), std::end(kPngSignature));
  png.reserve(zlib.size() + 128);
  write_ihdr(png, width, height);
  if (pixels_per_metre) write_phys(png, *pixels_per_metre);
  write_idat(png, zlib);
  write_chunk(png, "IEND", nullptr, 0);
  return png;
}

uint32_t pixels_per_metre(double dpi) {
  double value = std::round(dpi / 0.0254);
  if (!(value > 0)) return 0;
  return value >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(value);
}

}  // namespace kestrine::codec
