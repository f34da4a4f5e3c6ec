// UTF-8, the encoding of every text the module takes and writes.
//
// Python hands us well-formed UTF-8, but a decoder must not trust that: a byte string that is
// not well-formed reads as U+FFFD, once for each maximal ill-formed stretch (the longest prefix
// of a well-formed sequence, or a single byte), as Unicode recommends, so any byte string can be
// walked and what it says survives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrine {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One character of a UTF-8 text: its code point and the bytes it occupies.
struct Character {
  char32_t code = 0;
  size_t offset = 0;  // byte offset in the text
  size_t length = 0;  // bytes, 1 to 4
  bool well_formed = true;  // false for a stretch read as U+FFFD
};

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

// The characters of `text`, one code point each.
std::u32string decode_utf8(std::string_view text);

// Appends the UTF-8 form of `code`; a code point beyond Unicode or in the surrogate range,
// which has none, is written as U+FFFD.
void append_utf8(std::string& out, char32_t code);

// The UTF-8 form of `chars`.
std::string encode_utf8(std::u32string_view chars);

}  // namespace kestrine
