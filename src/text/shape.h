// Shaping a string with one face into a glyph run.
#pragma once

#include <string_view>
#include <vector>

#include "core/glyphs.h"

namespace kestrine::text {

// The glyphs of `text` shaped with `font` at `size` points per em, left to right or right to
// left as the bidi algorithm read it (the text is one directional run): HarfBuzz guesses the
// script from the text and applies the face's default features. The glyphs stand left to right
// either way. Positions are in points, relative to the run's origin, each rounded to a 32-bit
// float from a pen kept in double precision, y downward like the page. Throws ValueError
// "invalid font data" when the bytes are not a font.
core::GlyphRun shape_text(const core::FontData& font, std::string_view text, float size,
                          bool right_to_left);

// The sum of the glyph advances of a run in double precision, from a negative zero: an empty
// run measures -0.0.
double advance_sum(const core::GlyphRun& run);

// The same over several runs, from a negative zero.
double advance_sum(const std::vector<core::GlyphRun>& runs);

}  // namespace kestrine::text
