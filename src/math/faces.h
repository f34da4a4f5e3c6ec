// The faces one typesetting call works with, opened from the MathFonts context: the primary
// math face (whose MATH table drives every construction), the secondary math face that fills
// its gaps in the "sans" set, the four body faces and the symbol face.
#pragma once

#include <array>
#include <optional>

#include "math/math_font.h"
#include "text/math_fonts.h"

namespace kestrine::math {

// The place of a body style in the arrays of body faces: regular, italic, bold, bold italic.
inline size_t body_index(bool bold, bool italic) { return (bold ? 2 : 0) + (italic ? 1 : 0); }

struct MathFaces {
  const text::MathFonts& context;
  MathFont primary;
  std::optional<MathFont> secondary;
  // Indexed by bold * 2 + italic; a face whose bytes do not parse is absent.
  std::array<std::optional<MathFont>, 4> body;
  std::optional<MathFont> symbol;

  const std::optional<MathFont>& body_face(bool bold, bool italic) const {
    return body[body_index(bold, italic)];
  }
};

// The faces of `context`, or nothing when its primary math face does not parse.
std::optional<MathFaces> open_math_faces(const text::MathFonts& context);

// The face plain text is shaped with: the body face of the selector, or the primary math face
// when that body face does not parse, so that a damaged host font never fails a label.
const core::FontData& text_face(const text::MathFonts& context);

}  // namespace kestrine::math
