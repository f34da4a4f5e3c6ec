/*
 * Builds the box of one character. styled_glyph_box chooses a face by style and character class
 * and hands off to plain_glyph_box for body and symbol faces, or to math_glyph_box for the math
 * faces; both end in one_glyph_box, which measures the glyph and draws it as a single-glyph run at
 * the origin. The "stix" set skips the body family entirely. Only math-face boxes carry a
 * GlyphRef, and their italic correction comes from the MATH table instead of the ink overhang.
 */
#include "math/glyph_box.h"

#include <cmath>
#include <utility>

#include "util/utf8.h"

namespace kestrine::math {
namespace {

// Height and depth are clamped at 0, so a glyph wholly above the baseline has depth 0, and a glyph
// without ink keeps its advance but gets no height or depth.
Layout one_glyph_box(const MathFont& face, uint32_t glyph, char32_t code, float size,
                     LayoutBudget& budget) {
  Layout box;
  box.width = face.advance(glyph, size);
  const GlyphBounds bounds = face.bbox(glyph).value_or(GlyphBounds{});
  const float s = face.scale(size);
  box.height = std::fmax(bounds.y_max * s, 0.0f);
  box.depth = std::fmax(-bounds.y_min * s, 0.0f);
  box.draws.push_back(
      glyph_draw(single_glyph_run(face.data(), glyph, code, box.width, size), 0, 0, budget));
  return box;
}

// The three places a character of a body-family style is looked for, in order.
Layout body_family_box(const MathFaces& faces, char32_t code, MathStyle style, bool bold,
                       bool italic, float size, LayoutBudget& budget) {
  if (auto box = plain_glyph_box(faces.body_face(bold, italic), code, italic, size, budget)) {
    return std::move(*box);
  }
  // The symbol face is always asked for the upright glyph, whatever the style.
  if (auto box = plain_glyph_box(faces.symbol, code, false, size, budget)) return std::move(*box);
  // Only here is the code point remapped into the style's alphabet, because the body and symbol
  // faces are asked for the plain character.
  return math_glyph_box(faces, map_to_alphabet(code, style), size, budget);
}

}  // namespace

core::GlyphRun single_glyph_run(const core::FontData& font, uint32_t glyph, char32_t code,
                                float advance, float size) {
  core::GlyphRun run;
  core::PositionedGlyph positioned;
  positioned.advance = advance;
  positioned.glyph_id = static_cast<uint16_t>(glyph);
  run.glyphs.push_back(positioned);
  run.text = encode_utf8(std::u32string_view(&code, 1));
  run.font = font;
  run.size = size;
  return run;
}

std::optional<Layout> plain_glyph_box(const std::optional<MathFont>& face, char32_t code,
                                      bool italic, float size, LayoutBudget& budget) {
  if (!face) return std::nullopt;
  const std::optional<uint32_t> glyph = face->glyph(code);
  if (!glyph) return std::nullopt;
  Layout box = one_glyph_box(*face, *glyph, code, size, budget);
  if (italic) {
    const float x_max = face->bbox(*glyph).value_or(GlyphBounds{}).x_max;
    // The ink past the advance becomes the correction, never negative: x_max 600 units at scale
    // 0.01 is 6 points, so a 5-point advance gives 1 point.
    box.italic = std::fmax(x_max * face->scale(size) - box.width, 0.0f);
  }
  return box;
}

FaceGlyph math_face_glyph(const MathFaces& faces, char32_t code) {
  if (auto glyph = faces.primary.glyph(code)) return {&faces.primary, *glyph};
  if (faces.secondary) {
    if (auto glyph = faces.secondary->glyph(code)) return {&*faces.secondary, *glyph};
  }
  // Glyph 0 of the primary face is drawn when neither face has the character, so the box still
  // exists.
  return {&faces.primary, 0};
}

Layout math_glyph_box(const MathFaces& faces, char32_t code, float size, LayoutBudget& budget) {
  const FaceGlyph chosen = math_face_glyph(faces, code);
  Layout box = one_glyph_box(*chosen.face, chosen.glyph, code, size, budget);
  box.italic = chosen.face->italic(chosen.glyph, size);
  // One glyph is both the first and the last, so both references are the same.
  const GlyphRef ref{chosen.face == &faces.primary, chosen.glyph, size};
  box.first_glyph = ref;
  box.last_glyph = ref;
  return box;
}

Layout styled_glyph_box(const MathFaces& faces, char32_t code, MathStyle style, float size,
                        LayoutBudget& budget) {
  if (faces.context.stix) return math_glyph_box(faces, map_to_alphabet(code, style), size, budget);
  const bool letter = is_math_letter(code);
  // The comparison relies on the enum listing the five body styles first; only letters and text
  // symbols in those styles go to the body family.
  if (style <= MathStyle::BoldItalic && (letter || is_text_symbol(code))) {
    const bool selector_bold = faces.context.bold;
    bool bold = false, italic = false;
    switch (style) {
      case MathStyle::Default:
      case MathStyle::Italic:
        bold = selector_bold, italic = true;
        break;
      case MathStyle::Roman:
        bold = selector_bold, italic = faces.context.italic;
        break;
      case MathStyle::Bold:
        bold = true, italic = false;
        break;
      default:  // bold italic
        bold = true, italic = true;
        break;
    }
    // Capital Greek and the Greek symbols stand upright in the italic styles, as in print.
    if (style == MathStyle::Default || style == MathStyle::Italic) {
      italic = is_italic_letter(code);
    }
    // Text symbols that are not letters always stand upright.
    if (!letter) italic = false;
    return body_family_box(faces, code, style, bold, italic, size, budget);
  }
  const char32_t mapped = map_to_alphabet(code, style);
  // Any code the style remaps, and any letter in a non-body style, goes to the math faces; other
  // symbols try the symbol face first.
  if (mapped != code || letter) return math_glyph_box(faces, mapped, size, budget);
  if (auto box = plain_glyph_box(faces.symbol, code, false, size, budget)) return std::move(*box);
  return math_glyph_box(faces, code, size, budget);
}

}  // namespace kestrine::math
