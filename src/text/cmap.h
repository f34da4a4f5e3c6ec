// Whether a face maps a character, by its Unicode character-map subtables only.
//
// HarfBuzz picks one subtable per face and also reads symbol and legacy encodings; the question
// "does this face have this character" is answered here from exactly the Unicode subtables
// (platform 0 with any encoding, platform 3 encoding 1, and platform 3 encoding 10 in formats
// 12 and 13), a character being present when any of them maps it to a glyph other than 0.
#pragma once

#include <hb.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/font_table.h"

namespace kestrine::text {

class UnicodeCmap {
 public:
  // Reads the subtable directory of the face's cmap table; a missing or damaged table maps
  // nothing. Keeps a reference to the table.
  explicit UnicodeCmap(hb_face_t* face);

  bool has(char32_t code) const;

 private:
  struct Subtable {
    size_t offset;  // from the start of the cmap table
    uint16_t format;
  };

  uint32_t glyph(const Subtable& subtable, char32_t code) const;

  FontTable table_;
  std::vector<Subtable> subtables_;
};

}  // namespace kestrine::text
