// Attribute values that several parts of the SVG writer write the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/color.h"
#include "core/scene.h"

namespace kestrine::svg {

inline constexpr uint8_t kOpaque = 255;

// "#rrggbb".
void append_color(std::string& out, const core::Color& color);

// ` name="alpha / 255"` for a colour that is not opaque; nothing for an opaque one.
void append_alpha(std::string& out, std::string_view name, const core::Color& color);

bool is_identity(const core::Affine& t);

// ` name="matrix(a,b,c,d,e,f)"` in the shortest exact decimals, or nothing for the identity.
// Glyphs are placed at a scale of points per font unit, often below 0.01, which three decimals
// would round by percents.
void append_matrix(std::string& out, std::string_view name, const core::Affine& t);

}  // namespace kestrine::svg
