#include "util/number_format.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

namespace kestrine {
namespace {

// Digits of the largest double before the point (1.8e308), with sign and point.
constexpr size_t kIntegerChars = 311;
// Room for every shortest form and for fixed forms with up to 64 decimals.
constexpr size_t kStackChars = kIntegerChars + 64;

// Appends the name of a non-finite value; false for finite values.
bool append_non_finite(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
  } else {
    return false;
  }
  return true;
}

template <class Value>
void append_shortest_form(std::string& out, Value value) {
  if (append_non_finite(out, value)) return;
  char buffer[kStackChars];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  out.append(buffer, result.ptr);
}

}  // namespace

void append_fixed(std::string& out, double value, int decimals) {
  if (append_non_finite(out, value)) return;
  // std::to_chars with a precision rounds the exact binary value, ties to even, like printf in
  // the C locale, and needs neither a locale nor a format string.
  char buffer[kStackChars];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                              decimals);
  if (result.ec == std::errc()) {
    out.append(buffer, result.ptr);
    return;
  }
  std::vector<char> large(kIntegerChars + static_cast<size_t>(decimals) + 1);
  result = std::to_chars(large.data(), large.data() + large.size(), value,
                         std::chars_format::fixed, decimals);
  out.append(large.data(), result.ptr);
}

void append_shortest(std::string& out, double value) { append_shortest_form(out, value); }

void append_shortest(std::string& out, float value) { append_shortest_form(out, value); }

void append_hex_rgb(std::string& out, uint8_t r, uint8_t g, uint8_t b) {
  constexpr char kDigits[] = "0123456789abcdef";
  const char text[7] = {'#',
                        kDigits[r >> 4], kDigits[r & 15],
                        kDigits[g >> 4], kDigits[g & 15],
                        kDigits[b >> 4], kDigits[b & 15]};
  out.append(text, sizeof text);
}

std::string fixed_decimals(double value, int decimals) {
  std::string text;
  append_fixed(text, value, decimals);
  return text;
}

std::string shortest_decimal(double value) {
  std::string text;
  append_shortest(text, value);
  return text;
}

std::string compact_decimal(double value) {
  std::string text;
  if (append_non_finite(text, value)) return text;
  char buffer[kStackChars];
  // Without a format, to_chars gives the shorter of the fixed and the exponent form.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return text.append(buffer, result.ptr);
}

}  // namespace kestrine
