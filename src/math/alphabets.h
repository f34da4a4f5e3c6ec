// Math styles and the alphabets of the Unicode Mathematical Alphanumeric Symbols block they map
// letters and digits into, and the character sets the choice of face depends on.
#pragma once

#include <cstdint>

namespace kestrine::math {

// The style in force for a character, set by the font commands.
enum class MathStyle : uint8_t {
  Default = 0,  // letters italic
  Roman = 1,
  Bold = 2,
  Italic = 3,
  BoldItalic = 4,
  DoubleStruck = 5,
  Script = 6,
  Fraktur = 7,
  SansSerif = 8,
  SansSerifBold = 9,
  Monospace = 10,
};

// `code` in the alphabet of `style`; unchanged when the style has no letter for it.
char32_t map_to_alphabet(char32_t code, MathStyle style);

// Latin and Greek letters and the Greek letter symbols (ϑ ϕ ϖ ϰ ϱ ϵ).
bool is_math_letter(char32_t code);
// a to z, A to Z and small Greek α to ω: the letters set in italic by default.
bool is_italic_letter(char32_t code);
// Digits and the punctuation, operators and arrows that a text face normally has.
bool is_text_symbol(char32_t code);

}  // namespace kestrine::math
