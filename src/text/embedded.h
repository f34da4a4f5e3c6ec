// The faces compiled into the module (the fonts/ directory of the repository). Each is copied
// into one shared buffer on first use; every call hands out a clone sharing those bytes, with
// face index 0.
#pragma once

#include "core/glyphs.h"
#include "text/face_style.h"

namespace kestrine::text {

// Fira Math Regular: CFF outlines, a MATH table, 1000 units per em.
core::FontData fira_math_font();
// STIX Two Math Regular: TrueType outlines, a MATH table, 1000 units per em.
core::FontData stix_math_font();
// The symbol face of the math typesetter: 838 characters of DejaVu Sans, 2048 units per em.
core::FontData math_symbol_font();
// Liberation Sans in the given style, the body face that every host can resolve to.
core::FontData liberation_sans_font(FaceStyle style);

}  // namespace kestrine::text
