// Shaping a label: split into directional runs by the bidi algorithm, and within each into runs
// of one face, with the glyph fallback chain taking the characters the label's face lacks.
#pragma once

#include <string_view>
#include <vector>

#include "core/glyphs.h"
#include "text/fallback_chain.h"

namespace kestrine::text {

// The runs of `text` at `size`, never empty, in the order of the text; their glyphs stand in
// display order across the runs, from x = 0 rightward. One run shaped with `primary` when the
// text reads in one direction and `primary` has every character; otherwise a run for each
// stretch of one direction and one face.
std::vector<core::GlyphRun> shape_with_fallback(const core::FontData& primary,
                                                const FontList& fallbacks, std::string_view text,
                                                float size);

// The runs of `text` shaped with `font` alone, laid out as shape_with_fallback lays them: what
// the text measures, and what a piece of text inside a formula draws.
std::vector<core::GlyphRun> shape_line(const core::FontData& font, std::string_view text,
                                       float size);

}  // namespace kestrine::text
