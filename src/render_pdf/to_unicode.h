// The ToUnicode map of a font: which text each glyph stands for, so that readers can extract,
// search and copy the text of glyph codes that are bare glyph ids.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kestrine::pdf {

// The CMap program mapping each two-byte code (a glyph id) of `texts` to its UTF-8 text, in
// UTF-16BE. Texts longer than a CMap destination may be are cut at a character boundary.
std::string to_unicode_cmap(const std::map<uint16_t, std::string>& texts);

}  // namespace kestrine::pdf
