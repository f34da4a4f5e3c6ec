/*
 * Parses hex colour texts into core::Color and applies a colour to a Layout, either to the draws
 * that have no colour or as a filled rectangle put first in the draw list, beneath the rest.
 */
#include "math/color_box.h"

#include <utility>
#include <vector>

namespace kestrine::math {
namespace {

// How far the background reaches beyond the box, times the size.
constexpr float kBackgroundMargin = 0.1f;

std::optional<uint8_t> hex_digit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<uint8_t>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<uint8_t>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<uint8_t>(c - U'A' + 10);
  return std::nullopt;
}

// Unicode white space, as the trim of a colour text understands it.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

std::optional<core::Color> parse_hex_color(std::u32string_view text) {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == U'#') text.remove_prefix(1);
  // Every character left after the trim must be a hex digit; an empty text or a lone "#" collects
  // none and falls to the default case.
  std::vector<uint8_t> digits;
  for (char32_t c : text) {
    const std::optional<uint8_t> digit = hex_digit(c);
    if (!digit) return std::nullopt;
    digits.push_back(*digit);
  }
  // A short digit stands for itself repeated: 0xA * 17 = 170 = 0xAA, so "#f00" gives the same
  // colour as "#ff0000".
  const auto nibble = [&](size_t k) { return static_cast<uint8_t>(digits[k] * 17); };
  const auto byte = [&](size_t k) {
    return static_cast<uint8_t>(digits[2 * k] * 16 + digits[2 * k + 1]);
  };
  switch (digits.size()) {
    case 3:
      return core::Color{nibble(0), nibble(1), nibble(2), 255};
    case 4:
      return core::Color{nibble(0), nibble(1), nibble(2), nibble(3)};
    case 6:
      return core::Color{byte(0), byte(1), byte(2), 255};
    case 8:
      return core::Color{byte(0), byte(1), byte(2), byte(3)};
    default:
      return std::nullopt;
  }
}

Layout text_color(Layout box, core::Color color) {
  for (auto& draw : box.draws) {
    // Draws that already have a colour keep it, so an inner colour applied before this call
    // survives the outer one.
    if (!draw.color) draw.color = color;
  }
  return box;
}

Layout color_box(Layout box, core::Color color, float size, LayoutBudget& budget) {
  const float q = kBackgroundMargin * size;
  // The rectangle reaches q past the left edge, the top, the width and the depth; at size 10, q is
  // 1 point.
  Draw background = fill(rect_path(-q, -(box.height + q), box.width + q, box.depth + q), budget);
  background.color = color;
  box.draws.insert(box.draws.begin(), std::move(background));
  return box;
}

}  // namespace kestrine::math
