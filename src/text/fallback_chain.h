// FALLBACK_FACES: the faces tried, in order, for characters the chosen face lacks.
#pragma once

#include <memory>
#include <vector>

#include "core/glyphs.h"

namespace kestrine::text {

using FontList = std::vector<core::FontData>;

// Built once, on first use: the math face of that moment, then the host's regular face of each
// of "DejaVu Sans", "Noto Sans Symbols 2", "Noto Sans Symbols", "Noto Sans Math",
// "Segoe UI Symbol", "Symbola", "FreeSerif", "Noto Sans CJK JP", "Noto Sans",
// "Arial Unicode MS" and "Noto Color Emoji" that is installed and whose face loads and opens.
// Never rebuilt.
const std::shared_ptr<const FontList>& fallback_faces();

}  // namespace kestrine::text
