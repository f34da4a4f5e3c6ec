// Shaping with the glyph fallback chain: a text becomes several runs when its face lacks
// characters that a fallback face has.
#pragma once

#include <string_view>
#include <vector>

#include "core/glyphs.h"
#include "text/fallback_chain.h"

namespace kestrine::text {

// The runs of `text` at `size`, never empty. One run shaped with `primary` when it has every
// character; otherwise consecutive runs, each shaped with one face, placed one after the other.
std::vector<core::GlyphRun> shape_with_fallback(const core::FontData& primary,
                                                const FontList& fallbacks, std::string_view text,
                                                float size);

}  // namespace kestrine::text
