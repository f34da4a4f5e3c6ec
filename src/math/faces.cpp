/*
 * Opens the faces one typesetting call needs from a MathFonts context and picks the face plain
 * text is shaped with. Only the primary math face must parse; the other faces stay absent when
 * their bytes do not.
 */
#include "math/faces.h"

#include <utility>

namespace kestrine::math {

std::optional<MathFaces> open_math_faces(const text::MathFonts& context) {
  std::optional<MathFont> primary = MathFont::open(context.primary);
  if (!primary) return std::nullopt;
  std::optional<MathFont> secondary;
  if (context.secondary) secondary = MathFont::open(*context.secondary);
  MathFaces faces{context, std::move(*primary), std::move(secondary), {},
                  MathFont::open(context.symbol)};
  // Each slot is opened from the same index of context.body, so body_index selects matching
  // entries in both arrays.
  for (size_t k = 0; k < faces.body.size(); ++k) faces.body[k] = MathFont::open(context.body[k]);
  return faces;
}

const core::FontData& text_face(const text::MathFonts& context) {
  const core::FontData& body = context.body[body_index(context.bold, context.italic)];
  return text::open_face(body) ? body : context.primary;
}

}  // namespace kestrine::math
