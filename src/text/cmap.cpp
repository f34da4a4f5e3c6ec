#include "text/cmap.h"

#include <algorithm>

namespace kestrine::text {
namespace {

constexpr uint16_t kPlatformUnicode = 0;
constexpr uint16_t kPlatformWindows = 3;
constexpr uint16_t kWindowsBmp = 1;
constexpr uint16_t kWindowsFull = 10;

bool is_unicode_subtable(uint16_t platform, uint16_t encoding, uint16_t format) {
  if (platform == kPlatformUnicode) return true;
  if (platform != kPlatformWindows) return false;
  if (encoding == kWindowsBmp) return true;
  return encoding == kWindowsFull && (format == 12 || format == 13);
}

// Declared subtable lengths are not trusted (format 4 tables longer than 64 KiB overflow
// theirs): every read is bounded by the end of the cmap table instead.

// Format 4: segments of 16-bit code ranges.
uint32_t format4_glyph(const FontTable& r, size_t base, char32_t code) {
  if (code > 0xFFFF) return 0;
  const size_t seg_count = r.u16(base + 6) / 2;
  const size_t ends = base + 14;
  const size_t starts = ends + 2 * seg_count + 2;
  const size_t deltas = starts + 2 * seg_count;
  const size_t range_offsets = deltas + 2 * seg_count;
  // The first segment whose end is at or above the code.
  size_t lo = 0, hi = seg_count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (r.u16(ends + 2 * mid) < code) lo = mid + 1; else hi = mid;
  }
  if (lo == seg_count) return 0;
  const uint16_t start = r.u16(starts + 2 * lo);
  if (code < start) return 0;
  const uint16_t delta = r.u16(deltas + 2 * lo);
  const size_t range_offset_at = range_offsets + 2 * lo;
  const uint16_t range_offset = r.u16(range_offset_at);
  if (range_offset == 0) return (code + delta) & 0xFFFF;
  const uint16_t glyph = r.u16(range_offset_at + range_offset + 2 * (code - start));
  return glyph == 0 ? 0 : (glyph + delta) & 0xFFFF;
}

// Formats 12 and 13: sorted groups of 32-bit code ranges; 13 maps a whole group to one glyph.
uint32_t group_glyph(const FontTable& r, size_t base, char32_t code, bool many_to_one) {
  constexpr size_t kGroupBytes = 12;
  const size_t count = r.u32(base + 12);
  const size_t groups = base + 16;
  if (!r.fits(groups, 0) || count > (r.size() - groups) / kGroupBytes) return 0;
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (r.u32(groups + kGroupBytes * mid + 4) < code) lo = mid + 1; else hi = mid;
  }
  if (lo == count) return 0;
  const size_t group = groups + kGroupBytes * lo;
  const uint32_t start = r.u32(group);
  if (code < start) return 0;
  const uint32_t glyph = r.u32(group + 8);
  return many_to_one ? glyph : glyph + (code - start);
}

// Formats 0, 6 and 10: one glyph per code of a single range.
uint32_t trimmed_glyph(const FontTable& r, size_t array, uint32_t first, uint32_t count,
                       size_t entry_bytes, char32_t code) {
  if (code < first || code - first >= count) return 0;
  const size_t at = array + entry_bytes * (code - first);
  return entry_bytes == 1 ? r.u8(at) : r.u16(at);
}

}  // namespace

UnicodeCmap::UnicodeCmap(hb_face_t* face) : table_(face, HB_TAG('c', 'm', 'a', 'p')) {
  const FontTable& r = table_;
  constexpr size_t kRecordBytes = 8;
  const size_t count = r.u16(2);
  for (size_t k = 0; k < count && r.fits(4 + kRecordBytes * k, kRecordBytes); ++k) {
    const size_t record = 4 + kRecordBytes * k;
    const size_t offset = r.u32(record + 4);
    const uint16_t format = r.u16(offset);
    if (!r.fits(offset, 2) || !is_unicode_subtable(r.u16(record), r.u16(record + 2), format)) {
      continue;
    }
    // Several records commonly share one subtable; each is searched once.
    const bool seen = std::any_of(subtables_.begin(), subtables_.end(),
                                  [&](const Subtable& s) { return s.offset == offset; });
    if (!seen) subtables_.push_back({offset, format});
  }
}

uint32_t UnicodeCmap::glyph(const Subtable& subtable, char32_t code) const {
  const FontTable& r = table_;
  const size_t base = subtable.offset;
  switch (subtable.format) {
    case 0:
      return trimmed_glyph(r, base + 6, 0, 256, 1, code);
    case 4:
      return format4_glyph(r, base, code);
    case 6:
      return trimmed_glyph(r, base + 10, r.u16(base + 6), r.u16(base + 8), 2, code);
    case 10:
      return trimmed_glyph(r, base + 20, r.u32(base + 12), r.u32(base + 16), 2, code);
    case 12:
      return group_glyph(r, base, code, false);
    case 13:
      return group_glyph(r, base, code, true);
    default:  // 2 and 8 are not Unicode layouts; 14 holds variation sequences only
      return 0;
  }
}

bool UnicodeCmap::has(char32_t code) const {
  return std::any_of(subtables_.begin(), subtables_.end(),
                     [&](const Subtable& s) { return glyph(s, code) != 0; });
}

}  // namespace kestrine::text
