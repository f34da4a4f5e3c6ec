#include "util/base64.h"

namespace kestrine {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Four characters for every started group of three bytes.
size_t base64_length(size_t size) { return (size / 3 + (size % 3 != 0)) * 4; }

}  // namespace

void append_base64(std::string& out, const uint8_t* data, size_t size) {
  // Written in place: fonts of tens of megabytes are embedded this way, and appending one
  // character at a time would cost a capacity check per character.
  const size_t start = out.size();
  out.resize(start + base64_length(size));
  char* text = out.data() + start;
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t group = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
    *text++ = kAlphabet[group >> 18];
    *text++ = kAlphabet[(group >> 12) & 63];
    *text++ = kAlphabet[(group >> 6) & 63];
    *text++ = kAlphabet[group & 63];
  }
  const size_t rest = size - i;
  if (rest == 0) return;
  const uint32_t group = uint32_t{data[i]} << 16 | (rest == 2 ? uint32_t{data[i + 1]} << 8 : 0);
  *text++ = kAlphabet[group >> 18];
  *text++ = kAlphabet[(group >> 12) & 63];
  *text++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
  *text = '=';
}

}  // namespace kestrine
