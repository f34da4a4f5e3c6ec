// Which host face stands behind each body style: the preferred sans-serif families
// (SANS_SERIF) and the cache of resolved styles (BODY_CACHE).
//
// Lock order: the BODY_CACHE lock may be held while the SANS_SERIF lock is taken (only to copy
// the list); SANS_SERIF is never held while BODY_CACHE is taken. A missing style is resolved
// with BODY_CACHE held (including the first build of the font database), so concurrent callers
// wait for one resolution instead of repeating it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/scene.h"
#include "text/face_style.h"

namespace kestrine::text {

struct ResolvedFace {
  std::string family;
  std::string postscript_name;
  core::FontData font;
};

// "Arial", "Helvetica", "Liberation Sans".
std::vector<std::string> default_sans_serif();
// The configured list, or the default list when none is configured.
std::vector<std::string> get_sans_serif();
// Replaces the list (an empty list restores the default) and then empties BODY_CACHE.
void set_sans_serif(std::vector<std::string> families);

// The first family of `families` installed in the font database whose bytes load, in `style`;
// the embedded Liberation Sans face of the style when none does.
ResolvedFace resolve_from_host(const std::vector<std::string>& families, FaceStyle style);
// The face of `style` for the preferred list, resolved once per setting of the list.
ResolvedFace resolve_body(FaceStyle style);
// The font of resolve_body(style) alone.
core::FontData body_font(FaceStyle style);
// The four body faces in the order regular, bold, italic, bold italic.
std::array<core::FontData, 4> body_faces();

}  // namespace kestrine::text
