#include "text/characters.h"

namespace kestrine::text {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Character decode_at(std::string_view text, size_t offset) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[offset + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, offset, 1};
  size_t length = 0;
  char32_t code = 0;
  char32_t smallest = 0;  // shorter forms are overlong and invalid
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, smallest = 0x10000;
  } else {
    return {kReplacementCharacter, offset, 1};
  }
  if (offset + length > text.size()) return {kReplacementCharacter, offset, 1};
  for (size_t k = 1; k < length; ++k) {
    if (!is_continuation(byte(k))) return {kReplacementCharacter, offset, 1};
    code = (code << 6) | (byte(k) & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (code < smallest || code > 0x10FFFF || surrogate) return {kReplacementCharacter, offset, 1};
  return {code, offset, length};
}

bool is_neutral(char32_t code) {
  if (code <= 0x20 || (code >= 0x7F && code <= 0xA0)) return true;  // controls, space, NBSP
  switch (code) {
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return code >= 0x2000 && code <= 0x200A;
  }
}

}  // namespace kestrine::text
