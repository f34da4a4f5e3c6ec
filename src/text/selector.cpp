#include "text/selector.h"

#include "text/math_fontset.h"
#include "text/resolve.h"

namespace kestrine::text {

FaceStyle selector_style(std::string_view selector) {
  return {selector.find("bold") != std::string_view::npos,
          selector.find("italic") != std::string_view::npos ||
              selector.find("oblique") != std::string_view::npos};
}

core::FontData font_for_kind(std::string_view selector) {
  if (selector == "math") return math_font();
  return body_font(selector_style(selector));
}

}  // namespace kestrine::text
