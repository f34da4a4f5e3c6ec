// Which characters of a text a face cannot draw.
#pragma once

#include <string_view>
#include <vector>

#include "core/glyphs.h"
#include "text/fallback_chain.h"

namespace kestrine::text {

// The distinct non-neutral characters of `text` that the Unicode character map of `font` lacks,
// in order of first appearance; every non-neutral character when the bytes are not a font.
std::vector<char32_t> missing_glyphs(const core::FontData& font, std::string_view text);

// The characters of `text` that neither `primary` nor any face of `fallbacks` has.
std::vector<char32_t> missing_from_all(const core::FontData& primary, const FontList& fallbacks,
                                       std::string_view text);

}  // namespace kestrine::text
