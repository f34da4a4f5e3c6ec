/*
 * Writes PDF numbers and strings at the end of a shared output buffer. append_number and
 * append_float format the value with the util formatters, then finish_number trims only the text
 * written after the start offset they recorded, so earlier output is never changed.
 * append_text_string checks every byte for printable ASCII to choose between a literal string and
 * a UTF-16BE hexadecimal string.
 */
#include "render_pdf/syntax.h"

#include <cmath>

#include "util/errors.h"
#include "util/number_format.h"
#include "util/utf8.h"

namespace kestrine::pdf {
namespace {

// The largest PDF integer: readers hold integers in 32 bits.
constexpr double kMaxInteger = 2147483647;

// A UTF-8 byte above 0x7F lands outside the range whether char is signed (negative) or unsigned
// (above 0x7E), so any non-ASCII text fails this test.
bool printable_ascii(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

void require_finite(double value) {
  if (!std::isfinite(value)) throw Panic("a non-finite number reached the PDF writer");
}

// Trims the number written from `start` as append_number promises.
void finish_number(std::string& out, size_t start, double value) {
  // Zeros are stripped only when a point was written, so "100" keeps its zeros while "1.500"
  // becomes "1.5" and "2.000" becomes "2".
  if (out.find('.', start) != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  // For example, -0.001 at two places prints "-0.00" and trims to "-0", which then drops its sign.
  if (out.compare(start, std::string::npos, "-0") == 0) out.erase(start, 1);
  if (std::fabs(value) > kMaxInteger && out.find('.', start) == std::string::npos) out += ".0";
}

}  // namespace

void append_number(std::string& out, double value, int decimals) {
  require_finite(value);
  const size_t start = out.size();
  append_fixed(out, value, decimals);
  finish_number(out, start, value);
}

void append_float(std::string& out, float value) {
  require_finite(value);
  const size_t start = out.size();
  append_shortest(out, value);
  finish_number(out, start, value);
}

void append_hex_u16(std::string& out, uint16_t unit) {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  const char digits[4] = {kHexDigits[unit >> 12], kHexDigits[(unit >> 8) & 15],
                          kHexDigits[(unit >> 4) & 15], kHexDigits[unit & 15]};
  out.append(digits, sizeof digits);
}

void append_utf16be_hex(std::string& out, std::string_view utf8) {
  for_each_character(utf8, [&](const Character& c) {
    if (c.code < 0x10000) {
      append_hex_u16(out, static_cast<uint16_t>(c.code));
      return;
    }
    // For example, U+1F600 gives offset 0xF600, written as 0xD83D then 0xDE00.
    const unsigned offset = static_cast<unsigned>(c.code) - 0x10000;
    append_hex_u16(out, static_cast<uint16_t>(0xD800 + (offset >> 10)));
    append_hex_u16(out, static_cast<uint16_t>(0xDC00 + (offset & 0x3FF)));
  });
}

void append_text_string(std::string& out, std::string_view utf8) {
  if (!printable_ascii(utf8)) {
    out += "<FEFF";
    append_utf16be_hex(out, utf8);
    out += '>';
    return;
  }
  out += '(';
  for (char c : utf8) {
    // Escaping these three keeps the parentheses balanced, so no text can close the string early.
    if (c == '\\' || c == '(' || c == ')') out += '\\';
    out += c;
  }
  out += ')';
}

}  // namespace kestrine::pdf
