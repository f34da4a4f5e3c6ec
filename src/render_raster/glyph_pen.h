// Glyph outlines for the raster renderer, read with HarfBuzz (unhinted, default instance).
#pragma once

#include <cairo.h>
#include <hb.h>

#include <map>
#include <memory>

#include "core/scene.h"
#include "text/face.h"

namespace kestrine::raster {

// The fonts of one band, opened on first use and keyed by the identity of their bytes.
class FontCache {
 public:
  // The opened face; throws Panic when the bytes are not an OpenType font.
  const text::OpenedFace& face(const core::FontData& data);

 private:
  std::map<std::pair<const void*, uint32_t>, std::shared_ptr<const text::OpenedFace>> fonts_;
};

// Appends the outline of `glyph_id` to the current path of `cr`, scaled to `size` points per em
// with its origin at (ox, oy) and the y-up outline flipped into the y-down page. Returns false
// when the glyph has no outline.
bool append_glyph(cairo_t* cr, hb_font_t* font, uint16_t glyph_id, float size, float ox,
                  float oy);

}  // namespace kestrine::raster
