#include "util/xml_text.h"

#include <cstdint>

#include "util/utf8.h"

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

// U+FFFE and U+FFFF, the two noncharacters XML 1.0 leaves out of its character range.
bool forbidden_noncharacter(char32_t code) { return code == 0xFFFE || code == 0xFFFF; }

}  // namespace

void append_xml_text(std::string& out, std::string_view utf8) {
  size_t plain = 0;  // start of the pending stretch copied unchanged
  size_t i = 0;
  const auto flush = [&] { out.append(utf8.data() + plain, i - plain); };
  while (i < utf8.size()) {
    const uint8_t byte = static_cast<uint8_t>(utf8[i]);
    if (byte >= 0x80) {
      const Character c = decode_at(utf8, i);
      if (c.well_formed && !forbidden_noncharacter(c.code)) {
        i += c.length;
        continue;
      }
      flush();
      out += kReplacement;
      i += c.length;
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
