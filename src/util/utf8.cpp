/*
 * Decodes and encodes UTF-8. decode_at checks one sequence against the lead byte's rules,
 * for_each_character in the header walks a text with it, and decode_utf8 gathers the code points
 * that walk yields. append_utf8 and encode_utf8 go the other way.
 */
#include "util/utf8.h"

#include <cstdint>

namespace kestrine {

// The sequences of Unicode's table 3-7: the lead byte gives the length and the range of the
// second byte (which rules out overlong forms, surrogates and code points beyond U+10FFFF);
// every later byte is a continuation byte.
Character decode_at(std::string_view text, size_t offset) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[offset + k]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, offset, 1};
  size_t length = 0;
  char32_t code = 0;
  // Only E0, ED, F0 and F4 narrow this range. For example, E0 needs A0 to BF, because E0 80 would
  // be an overlong form.
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacementCharacter, offset, 1, false};
  }
  for (size_t k = 1; k < length; ++k) {
    // The size test comes first and short-circuits, so byte(k) never reads past the text.
    const bool fits = offset + k < text.size() &&
                      (k == 1 ? byte(k) >= low && byte(k) <= high : (byte(k) & 0xC0) == 0x80);
    // Returning k as the length consumes the lead byte and the bytes that fit as one U+FFFD. For
    // E2 82 41 that is two bytes, and the 41 is decoded next as 'A'.
    if (!fits) return {kReplacementCharacter, offset, k, false};
    code = (code << 6) | (byte(k) & 0x3F);
  }
  return {code, offset, length};
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string chars;
  // Each code point takes at least one byte, so the byte count bounds the character count.
  chars.reserve(text.size());
  for_each_character(text, [&](const Character& c) { chars.push_back(c.code); });
  return chars;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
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
    // Here c is at most 0x10FFFF, so c >> 18 is at most 4 and the lead byte is F0 to F4.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string encode_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

}  // namespace kestrine
