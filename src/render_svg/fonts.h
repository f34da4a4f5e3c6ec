// The font table of an SVG document: every distinct font file its text uses, embedded once.
//
// A font is identified by the content of its file (core::FontFiles), so runs of any size and
// face index that share a file, even through different buffers, share one @font-face rule and
// one family name, and a figure with thousands of labels carries its font once.
#pragma once

#include <string>
#include <vector>

#include "core/font_files.h"
#include "core/scene.h"

namespace kestrine::svg {

// The font files in order of first use, each named "KestrineFont" and its position.
struct FontTable {
  std::vector<std::string> families;  // by the number `files` gives the content
  core::FontFiles files;

  // The family name of `font`, or nothing when the table does not hold its file.
  const std::string* family_of(const core::FontData& font) const;
};

// Walks `nodes` depth first in list order, groups included, and adds every font file that a
// glyph run of a text node uses (runs without glyphs too, but not runs of colour glyphs alone)
// to `table`, appending its
// @font-face rule, with the whole file in base64, to `style`. Throws Panic on a tree nested
// deeper than a scene allows.
void collect_fonts(const std::vector<core::Node>& nodes, FontTable& table, std::string& style);

}  // namespace kestrine::svg
