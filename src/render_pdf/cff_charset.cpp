#include "render_pdf/cff_charset.h"

#include "util/big_endian.h"

namespace kestrine::pdf {
namespace {

// Top DICT operators: ROS (12 30) marks a CID-keyed font.
constexpr int kCharsetOperator = 15;
constexpr int kCharStringsOperator = 17;
constexpr int kEscape = 12;
constexpr int kRosOperator = 30;

using Reader = BigEndianReader;

// An INDEX at `start`: its item count, where its items begin and where the INDEX ends.
struct Index {
  uint32_t count = 0;
  size_t first_item = 0;  // start of the first item's data
  size_t item_end = 0;    // end of the first item's data
  size_t end = 0;
};

std::optional<Index> read_index(const Reader& r, size_t start) {
  if (!r.fits(start, 2)) return std::nullopt;
  Index index;
  index.count = r.u16(start);
  if (index.count == 0) {
    index.end = start + 2;
    return index;
  }
  if (!r.fits(start + 2, 1)) return std::nullopt;
  const uint32_t offset_size = r.u8(start + 2);
  if (offset_size < 1 || offset_size > 4) return std::nullopt;
  const size_t offsets = start + 3;
  if (!r.fits(offsets, (static_cast<size_t>(index.count) + 1) * offset_size)) return std::nullopt;
  // Offsets count from the byte before the data, which follows the offset array.
  const size_t base = offsets + (static_cast<size_t>(index.count) + 1) * offset_size - 1;
  const uint32_t first = r.unsigned_of(offsets, offset_size);
  const uint32_t second = r.unsigned_of(offsets + offset_size, offset_size);
  const uint32_t last = r.unsigned_of(offsets + index.count * offset_size, offset_size);
  if (first < 1 || second < first || last < second) return std::nullopt;
  index.first_item = base + first;
  index.item_end = base + second;
  index.end = base + last;
  if (!r.fits(index.first_item, index.end - index.first_item)) return std::nullopt;
  return index;
}

struct TopDict {
  bool cid_keyed = false;
  std::optional<uint32_t> charset;
  std::optional<uint32_t> charstrings;
};

// The operators of the Top DICT in [start, end) that matter here.
std::optional<TopDict> read_top_dict(const Reader& r, size_t start, size_t end) {
  TopDict dict;
  int64_t last_operand = 0;
  for (size_t p = start; p < end;) {
    const uint32_t b0 = r.u8(p);
    if (b0 <= 21) {
      if (b0 == kEscape) {
        if (p + 1 >= end) return std::nullopt;
        if (r.u8(p + 1) == kRosOperator) dict.cid_keyed = true;
        p += 2;
      } else {
        if (b0 == kCharsetOperator) dict.charset = static_cast<uint32_t>(last_operand);
        if (b0 == kCharStringsOperator) dict.charstrings = static_cast<uint32_t>(last_operand);
        p += 1;
      }
      continue;
    }
    // Operands: integers in their four encodings, and reals as nibbles up to an 0xF nibble.
    if (b0 == 28) {
      if (p + 3 > end) return std::nullopt;
      last_operand = static_cast<int16_t>(r.u16(p + 1));
      p += 3;
    } else if (b0 == 29) {
      if (p + 5 > end) return std::nullopt;
      last_operand = static_cast<int32_t>(r.u32(p + 1));
      p += 5;
    } else if (b0 == 30) {
      for (++p; p < end && (r.u8(p) & 0x0F) != 0x0F && (r.u8(p) >> 4) != 0x0F; ++p) {
      }
      if (p >= end) return std::nullopt;
      ++p;
      last_operand = 0;
    } else if (b0 >= 32 && b0 <= 246) {
      last_operand = static_cast<int64_t>(b0) - 139;
      p += 1;
    } else if (b0 >= 247 && b0 <= 254) {
      if (p + 2 > end) return std::nullopt;
      const int64_t b1 = r.u8(p + 1);
      last_operand = b0 <= 250 ? (static_cast<int64_t>(b0) - 247) * 256 + b1 + 108
                               : -(static_cast<int64_t>(b0) - 251) * 256 - b1 - 108;
      p += 2;
    } else {
      return std::nullopt;
    }
  }
  return dict;
}

}  // namespace

std::optional<std::vector<uint16_t>> cff_glyph_cids(const uint8_t* data, size_t size) {
  const Reader r(data, size);
  if (!r.fits(0, 4)) return std::nullopt;
  const auto names = read_index(r, r.u8(2));  // the Name INDEX follows the header
  if (!names) return std::nullopt;
  const auto top = read_index(r, names->end);
  if (!top || top->count == 0) return std::nullopt;
  const auto dict = read_top_dict(r, top->first_item, top->item_end);
  if (!dict || !dict->cid_keyed || !dict->charset || !dict->charstrings) return std::nullopt;
  const auto charstrings = read_index(r, *dict->charstrings);
  if (!charstrings || charstrings->count == 0) return std::nullopt;
  // Glyph 0 is CID 0; the charset names the CIDs of the others, in one of three formats.
  std::vector<uint16_t> cids{0};
  const uint32_t glyphs = charstrings->count;
  size_t p = *dict->charset;
  if (!r.fits(p, 1)) return std::nullopt;
  const uint32_t format = r.u8(p++);
  while (cids.size() < glyphs) {
    if (format == 0) {
      if (!r.fits(p, 2)) return std::nullopt;
      cids.push_back(static_cast<uint16_t>(r.u16(p)));
      p += 2;
      continue;
    }
    if (format != 1 && format != 2) return std::nullopt;
    const size_t range_bytes = format == 1 ? 3 : 4;
    if (!r.fits(p, range_bytes)) return std::nullopt;
    const uint32_t first = r.u16(p);
    const uint32_t left = format == 1 ? r.u8(p + 2) : r.u16(p + 2);
    p += range_bytes;
    for (uint32_t k = 0; k <= left && cids.size() < glyphs; ++k) {
      cids.push_back(static_cast<uint16_t>(first + k));
    }
  }
  return cids;
}

}  // namespace kestrine::pdf
