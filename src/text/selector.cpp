#include "text/selector.h"

#include <string>

#include "text/math_fontset.h"
#include "text/resolve.h"

namespace kestrine::text {

FaceStyle selector_style(std::string_view selector) {
  return {selector.find("bold") != std::string_view::npos,
          selector.find("italic") != std::string_view::npos ||
              selector.find("oblique") != std::string_view::npos};
}

bool names_face(std::string_view selector) {
  if (selector == "math") return true;
  // What is left once the words a body selector is made of are taken out must be separators.
  std::string rest(selector);
  for (std::string_view word : {"body", "bold", "italic", "oblique"}) {
    for (size_t at = rest.find(word); at != std::string::npos; at = rest.find(word)) {
      rest.erase(at, word.size());
    }
  }
  return rest.size() < selector.size() && rest.find_first_not_of(" -_") == std::string::npos;
}

core::FontData font_for_kind(std::string_view selector) {
  if (selector == "math") return math_font();
  return body_font(selector_style(selector));
}

}  // namespace kestrine::text
