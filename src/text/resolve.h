// Which host face stands behind each body style: the preferred sans-serif families
// (SANS_SERIF) and the cache of resolved styles (BODY_CACHE).
//
// Resolution reads font files (and the first one builds the font database), which can be slow or
// fail; a text call that finds its style in BODY_CACHE must never wait for that. So a missing
// style is resolved with no lock held and then published under the BODY_CACHE lock, unless
// set_sans_serif emptied the map meanwhile (the map's generation tells): a resolution of a list
// that has since been replaced is returned to its caller, whose call overlapped the change, but
// never stored. Threads that miss the same style at once each resolve it; the first to publish
// wins and all of them return its entry. The SANS_SERIF and BODY_CACHE locks are never nested.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/glyphs.h"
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

// The first family of `families` installed in the font database whose face in `style` loads and
// opens; the embedded Liberation Sans face of the style when none does.
ResolvedFace resolve_from_host(const std::vector<std::string>& families, FaceStyle style);
// The face of `style` for the preferred list, resolved once per setting of the list.
ResolvedFace resolve_body(FaceStyle style);
// The font of resolve_body(style) alone.
core::FontData body_font(FaceStyle style);
// The four body faces in the order regular, bold, italic, bold italic.
std::array<core::FontData, 4> body_faces();

}  // namespace kestrine::text
