// Font selectors: any string names a face. Exactly "math" is the math face of the active math
// font set; anything else is a body face, bold when it contains "bold" and italic when it
// contains "italic" or "oblique" (case-sensitive).
#pragma once

#include <string_view>

#include "core/glyphs.h"
#include "text/face_style.h"

namespace kestrine::text {

// The body style a selector asks for.
FaceStyle selector_style(std::string_view selector);

// Whether `selector` is "math" or made of the words "body", "bold", "italic" and "oblique" (and
// separators): the selectors that name the face they get, rather than falling back to the
// regular body face.
bool names_face(std::string_view selector);

// The face behind `selector`.
core::FontData font_for_kind(std::string_view selector);

}  // namespace kestrine::text
