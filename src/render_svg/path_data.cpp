/*
 * Turns core paths into SVG path data text, one letter per element kind.
 */
#include "render_svg/path_data.h"

#include "util/number_format.h"

namespace kestrine::svg {
namespace {

char letter(core::PathElement::Kind kind) {
  switch (kind) {
    case core::PathElement::Kind::MoveTo:
      return 'M';
    case core::PathElement::Kind::LineTo:
      return 'L';
    case core::PathElement::Kind::QuadTo:
      return 'Q';
    case core::PathElement::Kind::CubicTo:
      return 'C';
    case core::PathElement::Kind::Close:
      return 'Z';
  }
  // Reached only when `kind` holds none of the listed values.
  return 'Z';
}

}  // namespace

std::string path_data(const core::Path& elements) {
  std::string text;
  for (const core::PathElement& element : elements) {
    text += letter(element.kind);
    const int points = element.point_count();
    for (int k = 0; k < points; ++k) {
      append_f3(text, element.p[k].x);
      text += ' ';
      append_f3(text, element.p[k].y);
      text += ' ';
    }
    // A Close has no coordinates, so the space alone keeps each element separated: "M1.000 2.000
    // Z" before the final trim.
    if (points == 0) text += ' ';
  }
  // Every element ends with a separator; the last one ends the text instead.
  if (!text.empty()) text.pop_back();
  return text;
}

}  // namespace kestrine::svg
