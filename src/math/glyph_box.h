// Boxes of one character: which face draws it and which code point is asked for.
//
// In the "sans" set, letters, digits and common punctuation come from the body family so that
// math matches the text around it; what the body family lacks comes from the symbol face, and
// everything else (the styled alphabets among it) from the math faces. In the "stix" set every
// character comes from the math face.
#pragma once

#include <cstdint>
#include <optional>

#include "core/scene.h"
#include "math/alphabets.h"
#include "math/boxes.h"
#include "math/faces.h"

namespace kestrine::math {

// A glyph of one of the math faces.
struct FaceGlyph {
  const MathFont* face;
  uint32_t glyph;  // 0, the missing glyph, when neither math face has the character
};

// The primary math face's glyph for `code`, or the secondary face's when only it has one.
FaceGlyph math_face_glyph(const MathFaces& faces, char32_t code);

// A run of the one glyph `glyph` at (0, 0), cluster 0, with the UTF-8 text of `code`.
core::GlyphRun single_glyph_run(const core::FontData& font, uint32_t glyph, char32_t code,
                                float advance, float size);

// The box of `code` in a body or symbol face; nothing when the face is absent or lacks it. With
// `italic`, the ink that overhangs the advance is the italic correction.
std::optional<Layout> plain_glyph_box(const std::optional<MathFont>& face, char32_t code,
                                      bool italic, float size, LayoutBudget& budget);

// The box of `code` in the primary math face, or in the secondary one when only it has the
// character; the primary face's missing glyph when neither has it.
Layout math_glyph_box(const MathFaces& faces, char32_t code, float size, LayoutBudget& budget);

// The box of an ordinary character in a math style.
Layout styled_glyph_box(const MathFaces& faces, char32_t code, MathStyle style, float size,
                        LayoutBudget& budget);

}  // namespace kestrine::math
