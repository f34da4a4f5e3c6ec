/*
 * Lists the characters of a text that a font cannot draw, and then narrows that list through
 * fallback faces.
 */
#include "text/missing_glyphs.h"

#include <unordered_set>

#include "text/characters.h"
#include "text/face.h"
#include "util/utf8.h"

namespace kestrine::text {

std::vector<char32_t> missing_glyphs(const core::FontData& font, std::string_view text) {
  auto face = open_face(font);
  std::vector<char32_t> missing;
  std::unordered_set<char32_t> seen;
  for_each_character(text, [&](const Character& c) {
    // Neutral characters never count as missing; when the bytes do not open as a face, every other
    // character counts.
    if (is_neutral(c.code) || (face && face->has(c.code))) return;
    // `seen` drops repeats, so "ääa" against a face lacking ä reports ä once, at its first
    // position.
    if (seen.insert(c.code).second) missing.push_back(c.code);
  });
  return missing;
}

std::vector<char32_t> missing_from_all(const core::FontData& primary, const FontList& fallbacks,
                                       std::string_view text) {
  std::vector<char32_t> missing = missing_glyphs(primary, text);
  for (const auto& font : fallbacks) {
    // Stops opening fallback faces once every character has been found.
    if (missing.empty()) break;
    auto face = open_face(font);
    if (!face) continue;
    std::erase_if(missing, [&](char32_t code) { return face->has(code); });
  }
  return missing;
}

}  // namespace kestrine::text
