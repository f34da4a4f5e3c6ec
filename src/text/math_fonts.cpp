/*
 * Gathers for one call the body, primary, symbol and fallback faces, plus the selector's bold and
 * italic flags, into one MathFonts.
 */
#include "text/math_fonts.h"

#include <utility>

#include "text/embedded.h"
#include "text/math_fontset.h"
#include "text/selector.h"

namespace kestrine::text {

MathFonts math_fonts(core::FontData primary, const std::array<core::FontData, 4>& body,
                     std::string_view selector) {
  const bool stix = math_fontset_is_stix();
  const FaceStyle style = selector_style(selector);
  MathFonts fonts;
  // Reorders body from regular, bold, italic, bold italic into the bold * 2 + italic index order.
  fonts.body = {body[0], body[2], body[1], body[3]};
  fonts.fallbacks = fallback_faces();
  fonts.symbol = math_symbol_font();
  if (!stix) fonts.secondary = stix_math_font();
  fonts.primary = std::move(primary);
  fonts.bold = style.bold;
  fonts.italic = style.italic;
  fonts.stix = stix;
  return fonts;
}

}  // namespace kestrine::text
