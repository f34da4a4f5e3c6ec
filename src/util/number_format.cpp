#include "util/number_format.h"

#include <charconv>
#include <cstdio>
#include <system_error>

namespace kestrine {

std::string fixed_decimals(double value, int decimals) {
  // glibc's printf rounds the exact binary value, ties to even, which is the rule we promise.
  int size = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  text.resize(static_cast<size_t>(size));
  return text;
}

std::string shortest_decimal(double value) {
  // 1e308 in fixed notation needs 309 digits plus sign and point.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

}  // namespace kestrine
