/*
 * Supplies the font files that the build assembles into the binary. A macro places each file's
 * bytes in read-only data between two hidden symbols. Each accessor copies the span between those
 * symbols into a FontData with face index 0 on its first call. Later calls return that same static
 * value again, so each file's bytes are copied once.
 */
#include "text/embedded.h"

#include <cstdint>

#include "text/font_data.h"

// The font files are assembled into read-only data as they are, with a symbol at each end.
// KESTRINE_FONTS_DIR is the absolute path of fonts/ (set by the build).
#define KESTRINE_EMBED_FONT(symbol, file)                                                   \
  asm(".section .rodata\n"                                                                  \
      ".global " #symbol "_begin\n.hidden " #symbol "_begin\n"                               \
      ".global " #symbol "_end\n.hidden " #symbol "_end\n"                                   \
      ".balign 16\n" #symbol "_begin:\n"                                                    \
      ".incbin \"" KESTRINE_FONTS_DIR "/" file "\"\n" #symbol "_end:\n"                      \
      ".previous\n");                                                                        \
  extern "C" const uint8_t symbol##_begin[];                                                \
  extern "C" const uint8_t symbol##_end[]

// The symbol names here must match those the accessors below read. The files are included when the
// assembler runs, so a missing file stops the build.
KESTRINE_EMBED_FONT(kestrine_fira_math, "FiraMath-Regular.otf");
KESTRINE_EMBED_FONT(kestrine_stix_math, "STIXTwoMath-Regular.ttf");
KESTRINE_EMBED_FONT(kestrine_symbols, "DejaVuSans-Symbols.ttf");
KESTRINE_EMBED_FONT(kestrine_sans_regular, "LiberationSans-Regular.ttf");
KESTRINE_EMBED_FONT(kestrine_sans_bold, "LiberationSans-Bold.ttf");
KESTRINE_EMBED_FONT(kestrine_sans_italic, "LiberationSans-Italic.ttf");
KESTRINE_EMBED_FONT(kestrine_sans_bold_italic, "LiberationSans-BoldItalic.ttf");

namespace kestrine::text {
namespace {

core::FontData embedded_font(const uint8_t* begin, const uint8_t* end) {
  // The byte count is the distance between the two symbols that bracket the file.
  return core::FontData{copy_bytes(begin, static_cast<size_t>(end - begin)), 0};
}

}  // namespace

core::FontData fira_math_font() {
  // A function-local static: C++ initialises it once, on the first call, even when several threads
  // make that call at once.
  static const core::FontData font =
      embedded_font(kestrine_fira_math_begin, kestrine_fira_math_end);
  return font;
}

core::FontData stix_math_font() {
  static const core::FontData font =
      embedded_font(kestrine_stix_math_begin, kestrine_stix_math_end);
  return font;
}

core::FontData math_symbol_font() {
  static const core::FontData font = embedded_font(kestrine_symbols_begin, kestrine_symbols_end);
  return font;
}

core::FontData liberation_sans_font(FaceStyle style) {
  static const core::FontData regular =
      embedded_font(kestrine_sans_regular_begin, kestrine_sans_regular_end);
  static const core::FontData bold =
      embedded_font(kestrine_sans_bold_begin, kestrine_sans_bold_end);
  static const core::FontData italic =
      embedded_font(kestrine_sans_italic_begin, kestrine_sans_italic_end);
  static const core::FontData bold_italic =
      embedded_font(kestrine_sans_bold_italic_begin, kestrine_sans_bold_italic_end);
  // Bold and italic together pick bold_italic. All four faces are copied on the first call,
  // whichever style it asks for.
  if (style.bold) return style.italic ? bold_italic : bold;
  return style.italic ? italic : regular;
}

}  // namespace kestrine::text
