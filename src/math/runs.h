// Boxes of whole strings: text shaped as text, and words set letter by letter in roman.
#pragma once

#include <string_view>
#include <vector>

#include "core/scene.h"
#include "math/boxes.h"
#include "math/faces.h"

namespace kestrine::math {

// One glyph draw per run at the box origin: the width is the sum of all advances, the height
// and depth the largest ascent and descent of the runs' faces (at least 0).
Layout glyph_runs_box(std::vector<core::GlyphRun> runs);

// `text` shaped with the body face of the selector alone: what \text draws.
Layout text_run(const MathFaces& faces, std::string_view text, float size);

// Each character's roman glyph box set at the pen, with no kerning or italic correction between
// them: function names, operator names and the letters of unknown commands.
Layout upright_run(const MathFaces& faces, std::u32string_view text, float size);

}  // namespace kestrine::math
