// Walking UTF-8 text character by character, and the characters that never decide a face.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrine::text {

// One character of a UTF-8 text: its code point and the bytes it occupies.
struct Character {
  char32_t code = 0;
  size_t offset = 0;  // byte offset in the text
  size_t length = 0;  // bytes, 1 to 4
};

// Bytes that do not form a UTF-8 character read as U+FFFD, one byte at a time, so any byte
// string can be walked (texts from Python are always valid).
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The character that starts at `offset` (which must be less than text.size()).
Character decode_at(std::string_view text, size_t offset);

// Calls visit(Character) for every character of `text` in order.
template <class Visit>
void for_each_character(std::string_view text, Visit&& visit) {
  for (size_t offset = 0; offset < text.size();) {
    const Character c = decode_at(text, offset);
    visit(c);
    offset += c.length;
  }
}

// White space (the Unicode White_Space property) or a control character (U+0000 to U+001F,
// U+007F to U+009F): never reported missing and never the reason to switch faces.
bool is_neutral(char32_t code);

}  // namespace kestrine::text
