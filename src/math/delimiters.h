// Glyphs centred on the math axis: large operators, and delimiters grown to cover their
// content. A base glyph is drawn as a glyph run (so that vector output embeds the font); a
// larger size variant as its filled outline.
#pragma once

#include "math/boxes.h"
#include "math/faces.h"

namespace kestrine::math {

// The operator `code`; in display mode its first size variant at least displayOperatorMinHeight
// tall.
Layout op_glyph(const MathFaces& faces, char32_t code, bool display, float size,
                LayoutBudget& budget);

// The delimiter `code` in its first size variant at least `target` points tall (its largest
// when none is), centred on the axis `axis` points above the baseline.
Layout stretchy_delim(const MathFaces& faces, char32_t code, float size, float target,
                      float axis, LayoutBudget& budget);

// `inner` between delimiters grown to cover it symmetrically about the axis; the delimiter "."
// draws nothing on its side.
Layout make_delim(const MathFaces& faces, Layout inner, char32_t left, char32_t right,
                  float size, LayoutBudget& budget);

// The delimiter that stands for "no delimiter".
inline constexpr char32_t kNoDelimiter = U'.';

}  // namespace kestrine::math
