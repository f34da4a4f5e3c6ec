/*
 * Writes SVG attribute text into a string: a colour as hex RGB, its alpha as a fraction of 255
 * that is left out when opaque, and a transform as a matrix attribute that is left out when it is
 * the identity.
 */
#include "render_svg/attributes.h"

#include "util/number_format.h"

namespace kestrine::svg {

void append_color(std::string& out, const core::Color& color) {
  append_hex_rgb(out, color.r, color.g, color.b);
}

void append_alpha(std::string& out, std::string_view name, const core::Color& color) {
  if (color.a == kOpaque) return;
  out += ' ';
  out += name;
  out += "=\"";
  // An alpha of 51, for example, is written as 0.2.
  append_f3(out, color.a / 255.0);
  out += '"';
}

bool is_identity(const core::Affine& t) {
  // NaN compares unequal, so a NaN entry counts as a transform to write.
  return t[0] == 1 && t[1] == 0 && t[2] == 0 && t[3] == 1 && t[4] == 0 && t[5] == 0;
}

void append_matrix(std::string& out, std::string_view name, const core::Affine& t) {
  if (is_identity(t)) return;
  out += ' ';
  out += name;
  out += "=\"matrix(";
  for (size_t k = 0; k < t.size(); ++k) {
    if (k > 0) out += ',';
    append_shortest(out, t[k]);
  }
  out += ")\"";
}

}  // namespace kestrine::svg
