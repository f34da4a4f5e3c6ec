// Fonts embedded once per document as CID fonts (Type0, Identity-H), subsetted to the glyphs
// shown, with the widths of those glyphs and a ToUnicode map of the text they stand for.
//
// Codes are CIDs, and CIDs are glyph ids: the subset keeps every glyph at its original index, so
// the shaper's ids go into the content unchanged, a TrueType program needs only the identity
// CID-to-glyph map and a name-keyed CFF program in an OpenType wrapper is addressed by glyph
// index. A CID-keyed CFF program is the exception: readers reach its glyphs by CID through its
// charset, so its codes are the CIDs that charset gives the glyphs (the subset keeps them), and
// it travels bare, since some readers take the CIDs of an OpenType-wrapped program as glyph ids.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scene.h"
#include "render_pdf/object_writer.h"
#include "text/face.h"

namespace kestrine::pdf {

class EmbeddedFont {
 public:
  // The font of `font`'s face; `number` tells it from the document's other fonts. Throws Panic
  // when the bytes hold no readable face: every font in a scene was read when its text was
  // shaped.
  EmbeddedFont(const core::FontData& font, uint32_t number);

  // How the content shows a glyph: its code, and its advance in thousandths of an em as the
  // font's widths give it.
  struct Code {
    uint16_t code;
    double width;
  };

  // Records that `glyph` shows `text` (the first non-empty text of a glyph is its mapping).
  Code use(uint16_t glyph, std::string_view text);

  const text::OpenedFace& face() const { return *face_; }

  // Writes the Type0 font as object `id`, with its descendant font, descriptor, font program and
  // ToUnicode map.
  void write(ObjectWriter& writer, ObjectId id) const;

 private:
  struct Used {
    Code code;
    std::string text;
  };

  std::shared_ptr<const text::OpenedFace> face_;
  uint32_t number_;
  // For a CID-keyed CFF face, the CID of every glyph id.
  std::optional<std::vector<uint16_t>> cids_;
  std::map<uint16_t, Used> glyphs_;  // by glyph id
};

}  // namespace kestrine::pdf
