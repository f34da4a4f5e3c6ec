// MathFonts: the faces the math typesetter works with, gathered for one call.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "core/glyphs.h"
#include "text/fallback_chain.h"

namespace kestrine::text {

struct MathFonts {
  // Indexed by bold * 2 + italic: regular, italic, bold, bold italic.
  std::array<core::FontData, 4> body;
  std::shared_ptr<const FontList> fallbacks;  // the shared chain, not a copy
  core::FontData symbol;
  // STIX Two Math under the "sans" set; absent under "stix".
  std::optional<core::FontData> secondary;
  core::FontData primary;
  bool bold = false;    // from the caller's selector
  bool italic = false;  // from the caller's selector
  bool stix = false;    // the math font set is "stix"
};

// The context for `primary` (the result of math_font), `body` (the result of body_faces:
// regular, bold, italic, bold italic) and the caller's font selector.
MathFonts math_fonts(core::FontData primary, const std::array<core::FontData, 4>& body,
                     std::string_view selector);

}  // namespace kestrine::text
