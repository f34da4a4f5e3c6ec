/*
 * Wraps one HarfBuzz face for the math typesetter. open shares the opened face through
 * text::open_face and caches the units per em, the glyph count and whether a MATH table exists,
 * and each query then checks these before calling HarfBuzz. Metrics are scaled to points by size
 * over units per em, except the three percent constants. Kern and variant lookups read HarfBuzz's
 * lists in batches of 16 until an entry fits. Outlines are written into a core::Path through the
 * PathPen sink, which maps font units to y-down points.
 */
#include "math/math_font.h"

#include <array>
#include <utility>

#include "text/outline.h"

namespace kestrine::math {
namespace {

// Glyph indices are 16-bit in OpenType; a query beyond them is answered with nothing.
constexpr uint32_t kNoGlyphLimit = 0x10000;

// Receives the outline in font units and writes it, mapped to points, into a Path.
class PathPen final : public text::OutlineSink {
 public:
  PathPen(core::Path& path, double ox, double oy, double scale)
      : path_(path), ox_(ox), oy_(oy), scale_(scale) {}

  void move_to(float x, float y) override {
    path_.push_back(core::PathElement::move_to(at(x, y)));
  }
  void line_to(float x, float y) override {
    path_.push_back(core::PathElement::line_to(at(x, y)));
  }
  void quadratic_to(float cx, float cy, float x, float y) override {
    path_.push_back(core::PathElement::quad_to(at(cx, cy), at(x, y)));
  }
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
    path_.push_back(core::PathElement::cubic_to(at(c1x, c1y), at(c2x, c2y), at(x, y)));
  }
  void close_path() override { path_.push_back(core::PathElement::close()); }

 private:
  // The font's y axis points up and the path's points down: with origin (10, 20) and scale 0.01,
  // the point (100, 500) maps to (11, 15).
  core::Point at(float x, float y) const { return {ox_ + x * scale_, oy_ - y * scale_}; }

  core::Path& path_;
  double ox_, oy_, scale_;
};

}  // namespace

MathFont::MathFont(std::shared_ptr<const text::OpenedFace> face, core::FontData data)
    : face_(std::move(face)), data_(std::move(data)) {
  // These are read once here, so later queries can range-check glyphs and skip MATH calls cheaply.
  units_per_em_ = static_cast<float>(face_->upem());
  glyph_count_ = hb_face_get_glyph_count(face_->face());
  has_math_ = hb_ot_math_has_data(face_->face());
}

std::optional<MathFont> MathFont::open(const core::FontData& font) {
  auto face = text::open_face(font);
  if (!face) return std::nullopt;
  return MathFont(std::move(face), font);
}

std::optional<uint32_t> MathFont::glyph(char32_t code) const {
  hb_codepoint_t glyph = 0;
  // HarfBuzz also reads symbol and legacy subtables; only the Unicode ones count here.
  if (!face_->has(code) || !hb_font_get_nominal_glyph(face_->font(), code, &glyph)) {
    return std::nullopt;
  }
  // Glyph 0 and indices that do not fit 16 bits are reported as no glyph.
  if (glyph == 0 || glyph >= kNoGlyphLimit) return std::nullopt;
  return glyph;
}

float MathFont::advance(uint32_t glyph, float size) const {
  // A glyph index beyond the face has no advance.
  if (glyph >= glyph_count_) return 0;
  return static_cast<float>(hb_font_get_glyph_h_advance(face_->font(), glyph)) * scale(size);
}

float MathFont::italic(uint32_t glyph, float size) const {
  if (!has_math_) return 0;
  return static_cast<float>(hb_ot_math_get_glyph_italics_correction(face_->font(), glyph)) *
         scale(size);
}

float MathFont::math_kern(uint32_t glyph, KernCorner corner, float height, float size) const {
  if (!has_math_) return 0;
  // A kern holds at most a handful of steps; the first batch answers nearly every glyph.
  constexpr unsigned kBatch = 16;
  const auto kern = static_cast<hb_ot_math_kern_t>(corner);
  const float u = scale(size);
  std::array<hb_ot_math_kern_entry_t, kBatch> entries;
  unsigned offset = 0;
  while (true) {
    unsigned count = kBatch;
    const unsigned total = hb_ot_math_get_glyph_kernings(face_->font(), glyph, kern, offset,
                                                         &count, entries.data());
    // A count of 0 also ends the loop, so a short answer cannot make it repeat forever.
    if (total == 0 || count == 0) return 0;
    for (unsigned k = 0; k < count; ++k) {
      // The last entry has no correction height above it and takes every height beyond.
      const bool last = offset + k + 1 == total;
      // With heights 100 and 300 units at 0.01 points per unit, a reference 2 points high falls
      // below 3 points and takes the second kern, and anything 3 points or higher takes the third,
      // last kern.
      if (last || height < static_cast<float>(entries[k].max_correction_height) * u) {
        return static_cast<float>(entries[k].kern_value) * u;
      }
    }
    offset += count;
  }
}

uint32_t MathFont::vertical_variant(uint32_t glyph, float size, float target) const {
  if (!has_math_) return glyph;
  constexpr unsigned kBatch = 16;
  const float s = scale(size);
  std::array<hb_ot_math_glyph_variant_t, kBatch> variants;
  unsigned offset = 0;
  // When no variant is listed, the glyph itself comes back.
  uint32_t largest = glyph;
  while (true) {
    unsigned count = kBatch;
    const unsigned total = hb_ot_math_get_glyph_variants(face_->font(), glyph, HB_DIRECTION_BTT,
                                                         offset, &count, variants.data());
    if (total == 0 || count == 0) return largest;
    for (unsigned k = 0; k < count; ++k) {
      // The latest variant read is returned if none reaches the target; at 0.01 points per unit
      // and a target of 20 points, advances of 1000, 1500 and 2200 units stop at the third.
      largest = variants[k].glyph;
      if (static_cast<float>(variants[k].advance) * s >= target) return largest;
    }
    offset += count;
    // Stopping when the offset reaches the total avoids a further call once every variant has been
    // read.
    if (offset >= total) return largest;
  }
}

std::optional<GlyphBounds> MathFont::bbox(uint32_t glyph) const {
  hb_glyph_extents_t extents{};
  if (glyph >= glyph_count_ || !hb_font_get_glyph_extents(face_->font(), glyph, &extents)) {
    return std::nullopt;
  }
  // A glyph with zero width and zero height, such as a space, counts as inkless.
  if (extents.width == 0 && extents.height == 0) return std::nullopt;
  // HarfBuzz measures from the top-left corner with y up: the height is negative.
  GlyphBounds box;
  box.x_min = static_cast<float>(extents.x_bearing);
  box.x_max = static_cast<float>(extents.x_bearing) + static_cast<float>(extents.width);
  box.y_max = static_cast<float>(extents.y_bearing);
  // y_bearing is the top and the height is negative, so y_bearing 700 with height -900 gives y_max
  // 700 and y_min -200.
  box.y_min = static_cast<float>(extents.y_bearing) + static_cast<float>(extents.height);
  return box;
}

core::Path MathFont::outline_path(uint32_t glyph, double ox, double oy, double scale) const {
  core::Path path;
  // An index beyond the face yields an empty path rather than a call into HarfBuzz.
  if (glyph >= glyph_count_) return path;
  PathPen pen(path, ox, oy, scale);
  text::draw_outline(face_->font(), glyph, pen);
  return path;
}

float MathFont::constant(hb_ot_math_constant_t name, float size) const {
  if (!has_math_) return 0;
  const auto value = static_cast<float>(hb_ot_math_get_constant(face_->font(), name));
  switch (name) {
    case HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN:
    case HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN:
    case HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT:
      // These three are percentages, not lengths, so they are not scaled by the size.
      return value;
    default:
      return value * scale(size);
  }
}

}  // namespace kestrine::math
