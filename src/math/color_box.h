// Colour in math: hex colour texts, coloured text and coloured backgrounds.
#pragma once

#include <optional>
#include <string_view>

#include "core/color.h"
#include "math/boxes.h"

namespace kestrine::math {

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" (the "#" optional, surrounding white space
// ignored, digits in either case); nothing for anything else, colour names included.
std::optional<core::Color> parse_hex_color(std::u32string_view text);

// Every draw of `box` that has no colour of its own gets `color`.
Layout text_color(Layout box, core::Color color);

// `box` over a rectangle of `color` that overhangs it by a tenth of the size on every side; the
// box's metrics are unchanged.
Layout color_box(Layout box, core::Color color, float size, LayoutBudget& budget);

}  // namespace kestrine::math
