/*
 * Reads a face's vertical metrics in font units from its hhea, OS/2 and post tables, caches them
 * per font buffer and face index, and scales them to a point size. raw_vmetrics looks in a
 * process-wide BoundedCache keyed by the buffer's address and the face index, and reads the tables
 * only on a miss. font_vmetrics multiplies by size over units per em and negates the descender and
 * the offsets so that the results read y-down.
 */
#include "text/vmetrics.h"

#include <hb.h>

#include <cstdint>
#include <utility>

#include "text/face.h"
#include "text/font_table.h"
#include "util/bounded_cache.h"

namespace kestrine::text {
namespace {

// The cache is reset, not evicted entry by entry, when a face beyond this many arrives: a
// session measures a handful of faces, and every entry keeps its font bytes alive.
constexpr size_t kRawVMetricsLimit = 64;

// Byte offsets of the fields read, in the hhea, post and OS/2 tables.
constexpr size_t kHheaAscender = 4, kHheaDescender = 6, kHheaLineGap = 8;
constexpr size_t kPostUnderlinePosition = 8, kPostUnderlineThickness = 10;
constexpr size_t kOs2Version = 0, kOs2StrikeoutSize = 26, kOs2StrikeoutPosition = 28;
constexpr size_t kOs2FsSelection = 62, kOs2TypoAscender = 68, kOs2TypoDescender = 70;
constexpr size_t kOs2TypoLineGap = 72, kOs2WinAscent = 74, kOs2WinDescent = 76;
// Bit 7 of OS/2 fsSelection, USE_TYPO_METRICS.
constexpr uint16_t kUseTypoMetrics = 1 << 7;
// The flag is defined only from OS/2 version 4 on, so the bit is ignored in an older table.
constexpr uint16_t kFirstVersionWithUseTypoMetrics = 4;

RawVMetrics read_raw_vmetrics(const OpenedFace& opened) {
  hb_face_t* face = opened.face();
  const FontTable hhea(face, HB_TAG('h', 'h', 'e', 'a'));
  const FontTable os2(face, HB_TAG('O', 'S', '/', '2'));
  const FontTable post(face, HB_TAG('p', 'o', 's', 't'));
  RawVMetrics raw;
  raw.units_per_em = static_cast<float>(opened.upem());
  // Read up front; every use below sits behind an os2.exists() check.
  const float typo_ascender = os2.i16(kOs2TypoAscender);
  const float typo_descender = os2.i16(kOs2TypoDescender);
  const float typo_line_gap = os2.i16(kOs2TypoLineGap);
  const float win_ascent = os2.u16(kOs2WinAscent);
  const float win_descent = os2.u16(kOs2WinDescent);
  // For example, an OS/2 version 4 table whose fsSelection has 0x0080 set takes the typo ascender,
  // descender and gap together.
  const bool use_typo = os2.exists() && os2.u16(kOs2Version) >= kFirstVersionWithUseTypoMetrics &&
                        (os2.u16(kOs2FsSelection) & kUseTypoMetrics) != 0;
  if (use_typo) {
    raw.ascender = typo_ascender;
    raw.descender = typo_descender;
    raw.line_gap = typo_line_gap;
  } else {
    const float hhea_ascender = hhea.i16(kHheaAscender);
    const float hhea_descender = hhea.i16(kHheaDescender);
    raw.ascender = hhea_ascender;
    // A zero hhea ascender is filled from OS/2: the typo ascender when it is nonzero, otherwise
    // winAscent.
    if (raw.ascender == 0 && os2.exists()) {
      raw.ascender = typo_ascender != 0 ? typo_ascender : win_ascent;
    }
    raw.descender = hhea_descender;
    if (raw.descender == 0 && os2.exists()) {
      // winDescent counts downward as a positive number, so it is negated to match hhea's sign; a
      // winDescent of 300 becomes -300.
      raw.descender = typo_descender != 0 ? typo_descender : -win_descent;
    }
    raw.line_gap = hhea.i16(kHheaLineGap);
    // When either hhea value was replaced, the gap follows OS/2 too: the typo gap when a typo
    // value is set, otherwise 0, because the win fallback has no gap field.
    if ((hhea_ascender == 0 || hhea_descender == 0) && os2.exists()) {
      raw.line_gap = typo_ascender != 0 || typo_descender != 0 ? typo_line_gap : 0;
    }
  }
  if (post.exists()) {
    raw.underline_position = post.i16(kPostUnderlinePosition);
    raw.underline_thickness = post.i16(kPostUnderlineThickness);
  } else {
    // Defaults in proportion to the em: at 1000 units per em, an underline 100 units below the
    // baseline and 50 units thick.
    raw.underline_position = -0.1f * raw.units_per_em;
    raw.underline_thickness = 0.05f * raw.units_per_em;
  }
  if (os2.exists()) {
    raw.strikeout_position = os2.i16(kOs2StrikeoutPosition);
    raw.strikeout_thickness = os2.i16(kOs2StrikeoutSize);
  } else {
    // At 1000 units per em, a strikeout 250 units above the baseline and 50 units thick.
    raw.strikeout_position = 0.25f * raw.units_per_em;
    raw.strikeout_thickness = 0.05f * raw.units_per_em;
  }
  return raw;
}

// Per font buffer (and face index): the buffer itself, kept alive so that its address cannot
// be reused by another buffer while it is a key, and its raw metrics.
using MetricsKey = std::pair<const std::vector<uint8_t>*, uint32_t>;
using MetricsEntry = std::pair<core::SharedBytes, RawVMetrics>;

BoundedCache<MetricsKey, MetricsEntry>& raw_vmetrics_cache() {
  static BoundedCache<MetricsKey, MetricsEntry> cache(kRawVMetricsLimit);
  return cache;
}

RawVMetrics raw_vmetrics(const core::FontData& font) {
  const MetricsKey key{font.bytes.get(), font.index};
  // A hit returns a copy of the cached raw values. On a miss, require_face throws for bytes that
  // are not a font before anything is inserted, so such a failure is never cached.
  if (auto found = raw_vmetrics_cache().find(key)) return found->second;
  return raw_vmetrics_cache().insert(key, {font.bytes, read_raw_vmetrics(*require_face(font))})
      .second;
}

}  // namespace

VMetrics font_vmetrics(const core::FontData& font, float size) {
  const RawVMetrics raw = raw_vmetrics(font);
  // Size 12 at 1000 units per em gives a scale of 0.012: an ascender of 800 becomes an ascent of
  // 9.6, a descender of -200 a descent of 2.4, and an underline position of -100 an offset of 1.2
  // below the baseline.
  const float scale = size / raw.units_per_em;
  return VMetrics{raw.ascender * scale,
                  -raw.descender * scale,
                  raw.line_gap * scale,
                  -raw.underline_position * scale,
                  raw.underline_thickness * scale,
                  -raw.strikeout_position * scale,
                  raw.strikeout_thickness * scale};
}

size_t raw_vmetrics_cache_size() { return raw_vmetrics_cache().size(); }

}  // namespace kestrine::text
