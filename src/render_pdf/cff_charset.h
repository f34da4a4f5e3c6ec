// The CIDs of the glyphs of a CID-keyed CFF font program.
//
// A reader selects a glyph of a CID-keyed CFF program by CID, through the program's charset, and
// the subsetter keeps each glyph's CID: for such a font the codes (glyph ids) are mapped to CIDs
// by the font's encoding. Name-keyed programs, the usual kind, are addressed by glyph id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrine::pdf {

// For a CFF table (`data`, `size` bytes) whose font is CID-keyed, the CID of every glyph, by
// glyph id; nothing for a name-keyed font or a table that cannot be read.
std::optional<std::vector<uint16_t>> cff_glyph_cids(const uint8_t* data, size_t size);

}  // namespace kestrine::pdf
