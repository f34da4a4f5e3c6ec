/*
 * Caches two lookups per document: for each font's bytes and face index, the opened face, or null
 * when it has no colour tables; and for each glyph and foreground colour, the id of its colour
 * definition. The definition is appended to `defs` only on the first request. `color_face`
 * supplies the face that `paint_id` needs.
 */
#include "render_svg/color_glyph_table.h"

#include "text/color_glyph.h"

namespace kestrine::svg {

const text::OpenedFace* ColorGlyphTable::color_face(const core::FontData& font) {
  const FaceKey key{font.bytes.get(), font.index};
  auto found = faces_.find(key);
  if (found == faces_.end()) {
    std::shared_ptr<const text::OpenedFace> face = text::open_face(font);
    // A face without colour is kept as null too, so it is opened only once.
    if (face && !face->has_color()) face = nullptr;
    found = faces_.emplace(key, std::move(face)).first;
  }
  return found->second.get();
}

const std::string* ColorGlyphTable::paint_id(const core::FontData& font,
                                             const text::OpenedFace& face, uint16_t glyph,
                                             const core::Color& foreground, std::string& defs) {
  // Foreground alpha is not part of the key, so colours that differ only in alpha share one
  // definition.
  const PaintKey key{font.bytes.get(), font.index, glyph, foreground.r, foreground.g, foreground.b};
  auto found = paints_.find(key);
  if (found == paints_.end()) {
    std::optional<std::string> id;
    if (const std::optional<text::ColorGlyph> paint = text::read_color_glyph(face.font(), glyph)) {
      id = ids_.next();
      append_color_glyph(defs, *id, *paint, foreground, ids_);
    }
    found = paints_.emplace(key, std::move(id)).first;
  }
  // A glyph without colour paint is remembered as an empty id, so it is not read again.
  return found->second ? &*found->second : nullptr;
}

}  // namespace kestrine::svg
