// The characters of a glyph run that colour glyphs draw.
//
// A colour glyph is drawn as a picture of its own (render_svg/color_glyph.h), but its
// characters stay in the run's <text> element, so that the document still reads, selects and
// searches as the label does: they are written in their place inside a <tspan
// fill-opacity="0">, and draw nothing. A cluster whose glyphs include a colour glyph (an emoji
// with a joiner or a variation selector) is drawn by the writer glyph by glyph, its other
// glyphs as shapes, since its characters can only be hidden all together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/glyphs.h"

namespace kestrine::svg {

// Which bytes of `run.text` belong to a cluster that holds a glyph with a paint: `paints` has
// one entry per glyph of the run, null for a glyph without. Empty when no glyph has one.
std::vector<bool> painted_bytes(const core::GlyphRun& run,
                                const std::vector<const std::string*>& paints);

// Appends `text` escaped, the bytes that `hidden` marks inside <tspan fill-opacity="0">
// elements; an empty `hidden` marks none.
void append_text_hiding(std::string& out, std::string_view text, const std::vector<bool>& hidden);

}  // namespace kestrine::svg
