// MATH_FONTSET: which math face the math selector and the math typesetter use, "sans" (Fira
// Math, the initial setting) or "stix" (STIX Two Math).
#pragma once

#include <string>
#include <string_view>

#include "core/glyphs.h"

namespace kestrine::text {

// "sans" or "stix".
std::string get_mathtext_fontset();
// Sets the flag from exactly "sans" or "stix"; throws ValueError for any other name.
void set_mathtext_fontset(std::string_view name);
bool math_fontset_is_stix();

// The math face of the active set.
core::FontData math_font();

}  // namespace kestrine::text
