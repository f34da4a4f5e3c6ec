// Math labels: plain text and "$"-delimited math in turn, laid out as one box and turned into
// scene nodes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/color.h"
#include "core/scene.h"
#include "math/boxes.h"
#include "math/charge.h"
#include "math/faces.h"
#include "text/fallback_chain.h"
#include "text/math_fonts.h"

namespace kestrine::math {

// The faces for a label in the font `selector`, under the font settings in force now.
text::MathFonts math_context(std::string_view selector);

// The functions below charge what they hold to `budget` as they make it (charge.h).

// `text` shaped with `body` and the fallback chain, as one box.
Layout shaped_text_layout(const core::FontData& body, const text::FontList& fallbacks,
                          std::string_view text, float size, LayoutBudget& budget);

// The whole label as one box, segments side by side. A label without "$" is plain text
// throughout, backslashes included.
Layout build_layout(const text::MathFonts& context, std::string_view text, float size,
                    LayoutBudget& budget);
// The same with the faces already open, for a label that holds "$".
Layout build_layout(const MathFaces& faces, std::string_view text, float size,
                    LayoutBudget& budget);

// The unknown command names of every math segment of the label, in order, one per occurrence.
std::vector<std::string> math_unknown_commands(const text::MathFonts& context,
                                               std::string_view text, float size,
                                               LayoutBudget& budget);

// Appends one node per draw of `box` to `scene`, the box's origin at (x, y) rounded to 32-bit
// floats; draws without a colour of their own take `color`.
void add_layout_nodes(core::Scene& scene, Layout box, double x, double y, core::Color color,
                      LayoutBudget& budget);

}  // namespace kestrine::math
