// Scripts beside a nucleus (TeX's rules 18 with the OpenType MATH constants and math kerning)
// and limits above and below it.
#pragma once

#include <optional>

#include "math/boxes.h"
#include "math/faces.h"

namespace kestrine::math {

// The nucleus with a superscript and/or a subscript (already set at script size) beside it, for
// a list of `size` points. The box keeps the nucleus's glyph references and italic correction.
Layout attach_scripts(const MathFaces& faces, Layout nucleus, std::optional<Layout> sup,
                      std::optional<Layout> sub, float size);

// The nucleus with its scripts centred above and below it.
Layout attach_limits(const MathFaces& faces, Layout nucleus, std::optional<Layout> sup,
                     std::optional<Layout> sub, float size);

}  // namespace kestrine::math
