// Glyph outlines for the raster renderer, read with HarfBuzz (unhinted, default instance).
#pragma once

#include <hb.h>

#include <map>
#include <memory>

#include "core/scene.h"
#include "render_raster/raster_path.h"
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

// Replaces `outline` with the outline of `glyph_id` scaled to `size` points per em, its origin at
// (ox, oy) and the y-up outline flipped into the y-down page. Returns false when the glyph has
// no outline.
bool glyph_outline(hb_font_t* font, uint16_t glyph_id, float size, float ox, float oy,
                   RasterPath& outline);

}  // namespace kestrine::raster
