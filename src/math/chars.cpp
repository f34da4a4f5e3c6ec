/*
 * Converts between UTF-8 text and code points: decoding goes through text::for_each_character, and
 * encoding is done by hand here, with values that have no UTF-8 form replaced rather than written.
 */
#include "math/chars.h"

#include "text/characters.h"

namespace kestrine::math {

std::u32string decode_utf8(std::string_view text) {
  std::u32string chars;
  // Each character takes at least one byte, so the byte count bounds the character count and the
  // push_backs below never reallocate.
  chars.reserve(text.size());
  text::for_each_character(text, [&](const text::Character& c) { chars.push_back(c.code); });
  return chars;
}

std::string encode_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) {
    // Code points beyond Unicode or in the surrogate range have no UTF-8 form.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = text::kReplacementCharacter;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace kestrine::math
