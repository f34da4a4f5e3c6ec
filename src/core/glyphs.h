// Text as a scene holds it: glyph runs positioned in points, drawn from shared font files.
// Shaping, math layout and every renderer speak these types, most of them without needing the
// rest of the scene.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrine::core {

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

// A whole font file and the face inside it. Renderers key per-font state by `bytes.get()`; the
// writers that embed fonts key them by content (core/font_files.h).
struct FontData {
  SharedBytes bytes;
  uint32_t index = 0;
};

struct PositionedGlyph {
  float x = 0;  // origin relative to the text node, points; y positive = down, like the page
  float y = 0;
  float advance = 0;
  uint32_t cluster = 0;  // byte offset of the glyph's cluster in the run's text
  uint16_t glyph_id = 0;
};

struct GlyphRun {
  std::vector<PositionedGlyph> glyphs;
  std::string text;
  FontData font;
  float size = 0;  // em size in points
  // Where the run's pen starts, relative to the text node: its advance box runs from here
  // rightward by the sum of its advances. Glyphs that the shaper offsets stand apart from their
  // pen, so the box cannot be read back from their positions.
  float pen_x = 0;
  // Shaped right to left: the glyphs, still placed left to right, stand for the text from its
  // end to its start, and a writer that hands the text to a reader must say so.
  bool right_to_left = false;
};

}  // namespace kestrine::core
