#include "codec/png_decode.h"

#include <zlib-ng.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "codec/deflate.h"
#include "codec/png_encode.h"
#include "util/big_endian.h"
#include "util/checked_size.h"
#include "util/limits.h"

namespace kestrine::codec {
namespace {

enum ColorType : uint8_t {
  kGrey = 0,
  kTruecolor = 2,
  kIndexed = 3,
  kGreyAlpha = 4,
  kTruecolorAlpha = 6,
};

// IHDR's width and height are 31-bit fields.
constexpr uint32_t kMaxSide = 0x7FFFFFFF;
constexpr size_t kRgbaBytes = 4;
// Deflate's densest code spends two bits (a length and a distance code of one bit each) on 258
// bytes, so no stream expands more than this many times its own size.
constexpr size_t kMaxInflateRatio = 1032;
// The inflater counts its output in 32-bit lengths, so the buffer is offered in pieces.
constexpr size_t kPieceBytes = size_t{1} << 30;
// Length, type and CRC around a chunk's data.
constexpr size_t kChunkFrameBytes = 12;

constexpr uint32_t chunk_type(const char (&name)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[3]));
}
constexpr uint32_t kIhdr = chunk_type("IHDR");
constexpr uint32_t kPlte = chunk_type("PLTE");
constexpr uint32_t kTrns = chunk_type("tRNS");
constexpr uint32_t kIdat = chunk_type("IDAT");
constexpr uint32_t kIend = chunk_type("IEND");

struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t depth = 0;
  uint8_t color_type = 0;
  bool interlaced = false;
};

// What the pixels are made from, gathered from the chunks.
struct Parts {
  Header header;
  // The palette, with tRNS's alpha where it gives one and 255 elsewhere.
  std::vector<std::array<uint8_t, 4>> palette;
  // The raw samples of the one colour that tRNS makes transparent in a greyscale image (first
  // sample only) or a truecolour image. Compared before any reduction to 8 bits, so that two
  // 16-bit colours that share a high byte stay apart.
  std::optional<std::array<uint16_t, 3>> key;
  // The data of the IDAT chunks in file order: together, one zlib stream.
  std::vector<std::span<const uint8_t>> idat;
  size_t idat_bytes = 0;
};

struct Chunk {
  uint32_t type = 0;
  std::span<const uint8_t> data;
  size_t end = 0;  // the offset just past its CRC
};

uint32_t channels(uint8_t color_type) {
  switch (color_type) {
    case kGrey:
    case kIndexed:
      return 1;
    case kGreyAlpha:
      return 2;
    case kTruecolor:
      return 3;
    default:
      return 4;
  }
}

bool valid_depth(uint8_t color_type, uint8_t depth) {
  switch (color_type) {
    case kGrey:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kIndexed:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case kTruecolor:
    case kGreyAlpha:
    case kTruecolorAlpha:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

bool is_letter(uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// The chunk at `offset`, or nothing when it runs past the end, its type is not four letters or
// its CRC does not match: in each case the file is damaged from here on.
std::optional<Chunk> read_chunk(std::span<const uint8_t> bytes, size_t offset) {
  const BigEndianReader reader(bytes.data(), bytes.size());
  if (!reader.fits(offset, kChunkFrameBytes)) return std::nullopt;
  const size_t length = reader.u32(offset);
  if (length > kMaxChunkData || !reader.fits(offset, kChunkFrameBytes + length)) {
    return std::nullopt;
  }
  const uint8_t* type = bytes.data() + offset + 4;
  if (!std::all_of(type, type + 4, is_letter)) return std::nullopt;
  const uint32_t crc = crc32(crc32(0, type, 4), type + 4, length);
  if (crc != reader.u32(offset + 8 + length)) return std::nullopt;
  return Chunk{reader.u32(offset + 4), bytes.subspan(offset + 8, length),
               offset + kChunkFrameBytes + length};
}

// A critical chunk is one a reader must understand to show the image: its first letter is
// upper case.
bool is_critical(uint32_t type) { return (type & 0x20000000u) == 0; }

std::optional<Header> read_header(std::span<const uint8_t> data) {
  if (data.size() != 13) return std::nullopt;
  const BigEndianReader reader(data.data(), data.size());
  const Header header{reader.u32(0), reader.u32(4), reader.u8(8), reader.u8(9), reader.u8(12) == 1};
  const bool sides_ok = header.width >= 1 && header.width <= kMaxSide && header.height >= 1 &&
                        header.height <= kMaxSide;
  // Compression method 0 (deflate), filter method 0 (the five row filters), interlace 0 or 1
  // (Adam7) are the only ones there are.
  const bool methods_ok = reader.u8(10) == 0 && reader.u8(11) == 0 && reader.u8(12) <= 1;
  if (!sides_ok || !methods_ok || !valid_depth(header.color_type, header.depth)) {
    return std::nullopt;
  }
  return header;
}

bool read_palette(std::span<const uint8_t> data, Parts& parts) {
  // A greyscale image has no use for a palette, so one there means the file is not what it says.
  if (parts.header.color_type == kGrey || parts.header.color_type == kGreyAlpha) return false;
  if (data.empty() || data.size() % 3 != 0 || data.size() > 256 * 3) return false;
  for (size_t i = 0; i < data.size(); i += 3) {
    parts.palette.push_back({data[i], data[i + 1], data[i + 2], 255});
  }
  return true;
}

bool read_transparency(std::span<const uint8_t> data, Parts& parts) {
  const BigEndianReader reader(data.data(), data.size());
  switch (parts.header.color_type) {
    case kGrey:
      if (data.size() != 2) return false;
      parts.key = std::array<uint16_t, 3>{reader.u16(0), 0, 0};
      return true;
    case kTruecolor:
      if (data.size() != 6) return false;
      parts.key = std::array<uint16_t, 3>{reader.u16(0), reader.u16(2), reader.u16(4)};
      return true;
    case kIndexed:
      // The alphas of the palette's first entries, so no more than it has. (A tRNS before PLTE
      // is refused when PLTE comes.)
      if (data.size() > parts.palette.size()) return false;
      for (size_t i = 0; i < data.size(); ++i) parts.palette[i][3] = data[i];
      return true;
    default:
      // The types with an alpha channel carry no tRNS.
      return false;
  }
}

// Where the walk is in the order the chunks must come in: IDAT chunks follow each other with
// nothing between, after PLTE and tRNS.
enum class Stage : uint8_t { BeforeImage, InImage, AfterImage };

// The chunks of a file up to IEND, checked and gathered, or nothing when any is damaged,
// unknown and critical, or out of order.
std::optional<Parts> read_parts(std::span<const uint8_t> bytes) {
  if (bytes.size() < sizeof kPngSignature ||
      std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) != 0) {
    return std::nullopt;
  }
  const auto first = read_chunk(bytes, sizeof kPngSignature);
  if (!first || first->type != kIhdr) return std::nullopt;
  const auto header = read_header(first->data);
  if (!header) return std::nullopt;
  Parts parts;
  parts.header = *header;
  size_t offset = first->end;
  Stage stage = Stage::BeforeImage;
  bool seen_palette = false;
  bool seen_transparency = false;
  while (true) {
    const auto chunk = read_chunk(bytes, offset);
    if (!chunk) return std::nullopt;
    offset = chunk->end;
    if (chunk->type == kIdat) {
      if (stage == Stage::AfterImage) return std::nullopt;
      stage = Stage::InImage;
      parts.idat.push_back(chunk->data);
      parts.idat_bytes = saturating_add(parts.idat_bytes, chunk->data.size());
      continue;
    }
    if (stage == Stage::InImage) stage = Stage::AfterImage;
    if (chunk->type == kIend) {
      if (!chunk->data.empty() || stage == Stage::BeforeImage) return std::nullopt;
      break;
    }
    if (chunk->type == kPlte) {
      if (stage != Stage::BeforeImage || seen_palette || seen_transparency) return std::nullopt;
      if (!read_palette(chunk->data, parts)) return std::nullopt;
      seen_palette = true;
    } else if (chunk->type == kTrns) {
      if (stage != Stage::BeforeImage || seen_transparency) return std::nullopt;
      if (!read_transparency(chunk->data, parts)) return std::nullopt;
      seen_transparency = true;
    } else if (is_critical(chunk->type)) {
      // Also a second IHDR: a chunk whose meaning here we do not know.
      return std::nullopt;
    }
  }
  if (parts.header.color_type == kIndexed && parts.palette.empty()) return std::nullopt;
  return parts;
}

// One of the reduced images the rows are stored as: the pixels at columns x0, x0 + dx, ... and
// rows y0, y0 + dy, ... A plain image is a single pass over every pixel.
struct Pass {
  uint32_t x0, y0, dx, dy;
};
constexpr Pass kWholeImage{0, 0, 1, 1};
constexpr std::array<Pass, 7> kAdam7{{
    {0, 0, 8, 8},
    {4, 0, 8, 8},
    {0, 4, 4, 8},
    {2, 0, 4, 4},
    {0, 2, 2, 4},
    {1, 0, 2, 2},
    {0, 1, 1, 2},
}};

// A pass's size in the stream. A pass with no pixels (an image narrower or shorter than its
// start) has no rows at all, not even filter bytes.
struct PassLayout {
  Pass pass;
  uint32_t columns = 0;
  uint32_t rows = 0;
  size_t row_bytes = 0;  // without the filter byte
};

struct Layout {
  std::vector<PassLayout> passes;  // those with pixels
  size_t filtered_bytes = 0;       // the inflated stream: every row with its filter byte
  size_t pixel_bytes = 0;          // the byte distance the filters look back: one pixel, at least 1
};

uint32_t pass_extent(uint32_t size, uint32_t start, uint32_t step) {
  // size <= 2^31 - 1, so the sum cannot wrap.
  return size > start ? (size - start + step - 1) / step : 0;
}

// How the rows of every pass lie in the inflated stream, or nothing when its size does not fit
// in size_t.
std::optional<Layout> layout_of(const Header& header) {
  const size_t bits_per_pixel = size_t{channels(header.color_type)} * header.depth;
  Layout layout;
  layout.pixel_bytes = std::max<size_t>(1, bits_per_pixel / 8);
  const std::span<const Pass> passes =
      header.interlaced ? std::span<const Pass>(kAdam7) : std::span<const Pass>(&kWholeImage, 1);
  for (const Pass& pass : passes) {
    PassLayout pass_layout{pass, pass_extent(header.width, pass.x0, pass.dx),
                           pass_extent(header.height, pass.y0, pass.dy)};
    if (pass_layout.columns == 0 || pass_layout.rows == 0) continue;
    const auto row_bits = checked_mul(pass_layout.columns, bits_per_pixel);
    if (!row_bits) return std::nullopt;
    pass_layout.row_bytes = *row_bits / 8 + (*row_bits % 8 != 0);
    const auto pass_bytes = checked_mul(pass_layout.rows, 1 + pass_layout.row_bytes);
    constexpr size_t kLargest = std::numeric_limits<size_t>::max();
    if (!pass_bytes || *pass_bytes > kLargest - layout.filtered_bytes) return std::nullopt;
    layout.filtered_bytes += *pass_bytes;
    layout.passes.push_back(pass_layout);
  }
  return layout;
}

// The one owner of a zng_stream, so that zng_inflateEnd runs on every path out.
class Inflater {
 public:
  Inflater() {
    const int32_t status = zng_inflateInit(&stream_);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    ready_ = status == Z_OK;
  }
  ~Inflater() {
    if (ready_) zng_inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates the zlib stream split over `pieces` into `out`, which it must fill exactly: false
  // when the stream is damaged, ends early, would write more, or has bytes after its end.
  bool fill(const std::vector<std::span<const uint8_t>>& pieces, std::span<uint8_t> out) {
    if (!ready_) return false;
    size_t written = 0;
    bool ended = false;
    for (const std::span<const uint8_t> piece : pieces) {
      size_t consumed = 0;
      while (consumed < piece.size()) {
        if (ended) return false;
        // A chunk holds at most 2^31 - 1 bytes, so its rest fits the 32-bit count.
        stream_.next_in = piece.data() + consumed;
        stream_.avail_in = static_cast<uint32_t>(piece.size() - consumed);
        stream_.next_out = out.data() + written;
        stream_.avail_out = static_cast<uint32_t>(std::min(out.size() - written, kPieceBytes));
        const uint32_t offered_in = stream_.avail_in;
        const uint32_t offered_out = stream_.avail_out;
        const int32_t status = zng_inflate(&stream_, Z_NO_FLUSH);
        consumed += offered_in - stream_.avail_in;
        written += offered_out - stream_.avail_out;
        if (status == Z_MEM_ERROR) throw std::bad_alloc();
        if (status == Z_STREAM_END) {
          ended = true;
        } else if (status != Z_OK) {
          // Z_BUF_ERROR here means the buffer is full and the stream goes on; the rest (a
          // damaged stream, a preset dictionary PNG does not allow) is no image either.
          return false;
        }
      }
    }
    return ended && written == out.size();
  }

 private:
  zng_stream stream_{};
  bool ready_ = false;
};

// The Paeth predictor: of left (a), above (b) and upper left (c), the one closest to
// a + b - c, ties going to a, then b.
int paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes one row's filter in place. `prior` is the row above in the same pass, already
// unfiltered, or null for a pass's first row, which the filters see as zeros.
bool unfilter_row(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t row_bytes,
                  size_t pixel_bytes) {
  if (filter > 4) return false;
  for (size_t i = 0; i < row_bytes; ++i) {
    const int a = i >= pixel_bytes ? row[i - pixel_bytes] : 0;
    const int b = prior != nullptr ? prior[i] : 0;
    const int c = prior != nullptr && i >= pixel_bytes ? prior[i - pixel_bytes] : 0;
    int predicted = 0;
    switch (filter) {
      case 1:
        predicted = a;
        break;
      case 2:
        predicted = b;
        break;
      case 3:
        predicted = (a + b) / 2;
        break;
      case 4:
        predicted = paeth(a, b, c);
        break;
      default:
        break;
    }
    row[i] = static_cast<uint8_t>(row[i] + predicted);
  }
  return true;
}

// Undoes the filters of every row, or false at a filter byte that names no filter.
bool unfilter(const Layout& layout, std::span<uint8_t> filtered) {
  uint8_t* at = filtered.data();
  for (const PassLayout& pass : layout.passes) {
    const uint8_t* prior = nullptr;
    for (uint32_t r = 0; r < pass.rows; ++r) {
      if (!unfilter_row(at[0], at + 1, prior, pass.row_bytes, layout.pixel_bytes)) return false;
      prior = at + 1;
      at += 1 + pass.row_bytes;
    }
  }
  return true;
}

// The `index`th sample of an unfiltered row: `depth` bits, samples below 8 bits packed from the
// most significant bit of each byte down.
uint16_t sample(const uint8_t* row, size_t index, uint8_t depth) {
  if (depth == 16) return static_cast<uint16_t>(row[2 * index] << 8 | row[2 * index + 1]);
  if (depth == 8) return row[index];
  const size_t bit = index * depth;
  const unsigned shift = 8 - depth - bit % 8;
  return static_cast<uint16_t>((row[bit / 8] >> shift) & ((1u << depth) - 1));
}

// A grey, colour or alpha sample as 8 bits. A 16-bit sample keeps its high byte; a lower depth is
// spread over the whole range, so that its largest value is white (1 of 1 bit, 3 of 2 bits).
uint8_t to_8_bits(uint16_t value, uint8_t depth) {
  if (depth == 16) return static_cast<uint8_t>(value >> 8);
  return static_cast<uint8_t>(value * 255u / ((1u << depth) - 1));
}

// The RGBA of pixel `column` of an unfiltered row, or nothing for a palette index past the
// palette's end: such an index is an error of the file, with no colour to show.
std::optional<std::array<uint8_t, 4>> pixel(const Parts& parts, const uint8_t* row, size_t column) {
  const uint8_t depth = parts.header.depth;
  switch (parts.header.color_type) {
    case kGrey: {
      const uint16_t grey = sample(row, column, depth);
      const bool clear = parts.key && (*parts.key)[0] == grey;
      const uint8_t value = to_8_bits(grey, depth);
      return std::array<uint8_t, 4>{value, value, value, static_cast<uint8_t>(clear ? 0 : 255)};
    }
    case kTruecolor: {
      const std::array<uint16_t, 3> rgb{sample(row, 3 * column, depth),
                                        sample(row, 3 * column + 1, depth),
                                        sample(row, 3 * column + 2, depth)};
      const bool clear = parts.key && *parts.key == rgb;
      return std::array<uint8_t, 4>{to_8_bits(rgb[0], depth), to_8_bits(rgb[1], depth),
                                    to_8_bits(rgb[2], depth),
                                    static_cast<uint8_t>(clear ? 0 : 255)};
    }
    case kIndexed: {
      const uint16_t index = sample(row, column, depth);
      if (index >= parts.palette.size()) return std::nullopt;
      return parts.palette[index];
    }
    case kGreyAlpha: {
      const uint8_t value = to_8_bits(sample(row, 2 * column, depth), depth);
      return std::array<uint8_t, 4>{value, value, value,
                                    to_8_bits(sample(row, 2 * column + 1, depth), depth)};
    }
    default: {
      std::array<uint8_t, 4> rgba;
      for (size_t k = 0; k < 4; ++k) rgba[k] = to_8_bits(sample(row, 4 * column + k, depth), depth);
      return rgba;
    }
  }
}

// Writes every pixel of the unfiltered rows to its place in the image.
bool place_pixels(const Parts& parts, const Layout& layout, std::span<const uint8_t> unfiltered,
                  std::span<uint8_t> rgba) {
  const size_t width = parts.header.width;
  const uint8_t* at = unfiltered.data();
  for (const PassLayout& pass : layout.passes) {
    for (uint32_t r = 0; r < pass.rows; ++r) {
      const size_t y = pass.pass.y0 + size_t{r} * pass.pass.dy;
      for (uint32_t i = 0; i < pass.columns; ++i) {
        const auto color = pixel(parts, at + 1, i);
        if (!color) return false;
        const size_t x = pass.pass.x0 + size_t{i} * pass.pass.dx;
        std::memcpy(rgba.data() + (y * width + x) * kRgbaBytes, color->data(), kRgbaBytes);
      }
      at += 1 + pass.row_bytes;
    }
  }
  return true;
}

}  // namespace

std::optional<DecodedImage> decode_png(std::span<const uint8_t> bytes, size_t max_bytes) {
  const auto parts = read_parts(bytes);
  if (!parts) return std::nullopt;
  const Header& header = parts->header;
  const auto rgba_bytes = checked_mul(header.width, header.height, kRgbaBytes);
  if (!rgba_bytes || *rgba_bytes > max_bytes) return std::nullopt;
  const auto layout = layout_of(header);
  if (!layout) return std::nullopt;
  // A stream too short to expand to the image is refused before its buffer is allocated, so
  // that a few bytes claiming a large image cost no more than they could ever fill.
  const auto most_inflated = checked_mul(parts->idat_bytes, kMaxInflateRatio);
  if (most_inflated && layout->filtered_bytes > *most_inflated) return std::nullopt;

  std::vector<uint8_t> filtered(layout->filtered_bytes);
  if (!Inflater().fill(parts->idat, filtered)) return std::nullopt;
  if (!unfilter(*layout, filtered)) return std::nullopt;
  DecodedImage image{header.width, header.height, std::vector<uint8_t>(*rgba_bytes)};
  if (!place_pixels(*parts, *layout, filtered, image.rgba)) return std::nullopt;
  return image;
}

}  // namespace kestrine::codec
