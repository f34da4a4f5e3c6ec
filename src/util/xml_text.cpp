#include "util/xml_text.h"

#include <cstdint>

namespace kestrine {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The C0 controls XML 1.0 allows: tab, line feed, carriage return.
bool allowed_control(uint8_t byte) { return byte == 0x09 || byte == 0x0A || byte == 0x0D; }

// The entity of a markup character, or nothing for any other byte.
std::string_view entity(uint8_t byte) {
  switch (byte) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return {};
  }
}

// The length of the well-formed UTF-8 sequence that starts text[0] (Unicode table 3-7), or,
// when it is ill-formed, minus the length of its longest well-formed prefix (at least one
// byte), which is replaced by one U+FFFD.
int sequence_length(std::string_view text) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(0);
  int length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return -1;
  }
  for (int k = 1; k < length; ++k) {
    if (static_cast<size_t>(k) >= text.size()) return -k;
    const uint8_t next = byte(k);
    const bool fits = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    if (!fits) return -k;
  }
  return length;
}

// U+FFFE and U+FFFF, the two noncharacters XML 1.0 leaves out of its character range.
bool forbidden_noncharacter(std::string_view sequence) {
  return sequence.size() == 3 && sequence[0] == '\xEF' && sequence[1] == '\xBF' &&
         (sequence[2] == '\xBE' || sequence[2] == '\xBF');
}

}  // namespace

void append_xml_text(std::string& out, std::string_view utf8) {
  size_t plain = 0;  // start of the pending stretch copied unchanged
  size_t i = 0;
  const auto flush = [&] { out.append(utf8.data() + plain, i - plain); };
  while (i < utf8.size()) {
    const uint8_t byte = static_cast<uint8_t>(utf8[i]);
    if (byte >= 0x80) {
      const int length = sequence_length(utf8.substr(i));
      if (length > 0 && !forbidden_noncharacter(utf8.substr(i, static_cast<size_t>(length)))) {
        i += static_cast<size_t>(length);
        continue;
      }
      flush();
      out += kReplacement;
      i += static_cast<size_t>(length > 0 ? length : -length);
      plain = i;
    } else if (byte < 0x20 && !allowed_control(byte)) {
      flush();
      out += kReplacement;
      plain = ++i;
    } else if (const std::string_view escaped = entity(byte); !escaped.empty()) {
      flush();
      out += escaped;
      plain = ++i;
    } else {
      ++i;
    }
  }
  flush();
}

}  // namespace kestrine
