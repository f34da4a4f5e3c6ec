#include "render_pdf/to_unicode.h"

#include "render_pdf/syntax.h"
#include "util/utf8.h"

namespace kestrine::pdf {
namespace {

// A bfchar block holds at most 100 mappings.
constexpr size_t kBlockEntries = 100;
// A destination string is at most 512 bytes: 256 UTF-16 units, or 255 when the last character
// would need a surrogate pair.
constexpr size_t kMaxDestinationUnits = 256;

// The longest prefix of `utf8` that fits a destination string, cut between characters.
std::string_view destination_prefix(std::string_view utf8) {
  size_t units = 0;
  size_t end = 0;
  for (size_t offset = 0; offset < utf8.size();) {
    const Character c = decode_at(utf8, offset);
    units += c.code < 0x10000 ? 1 : 2;
    if (units > kMaxDestinationUnits) break;
    offset += c.length;
    end = offset;
  }
  return utf8.substr(0, end);
}

constexpr const char* kHeader =
    "/CIDInit /ProcSet findresource begin\n"
    "12 dict begin\n"
    "begincmap\n"
    "/CIDSystemInfo <</Registry (Adobe) /Ordering (UCS) /Supplement 0>> def\n"
    "/CMapName /Adobe-Identity-UCS def\n"
    "/CMapType 2 def\n"
    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";

constexpr const char* kFooter =
    "endcmap\n"
    "CMapName currentdict /CMap defineresource pop\n"
    "end\n"
    "end\n";

}  // namespace

std::string to_unicode_cmap(const std::map<uint16_t, std::string>& texts) {
  std::string out = kHeader;
  auto entry = texts.begin();
  while (entry != texts.end()) {
    size_t count = 0;
    std::string block;
    for (; entry != texts.end() && count < kBlockEntries; ++entry) {
      const std::string_view destination = destination_prefix(entry->second);
      block += '<';
      append_hex_u16(block, entry->first);
      block += "> <";
      append_utf16be_hex(block, destination);
      block += ">\n";
      ++count;
    }
    if (count == 0) continue;
    out += std::to_string(count);
    out += " beginbfchar\n";
    out += block;
    out += "endbfchar\n";
  }
  out += kFooter;
  return out;
}

}  // namespace kestrine::pdf
