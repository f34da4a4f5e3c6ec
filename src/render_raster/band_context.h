// What one band carries from node to node while it paints.
#pragma once

#include <cstddef>

#include "render_raster/color_glyph_paint.h"
#include "render_raster/glyph_fill.h"
#include "render_raster/glyph_pen.h"
#include "render_raster/raster_path.h"
#include "render_raster/render_cache.h"

namespace kestrine::raster {

// Per-band state: the caches shared by all bands and the fonts opened by this band.
struct BandContext {
  const RenderCache* cache;
  ColorGlyphCache& color_glyphs;  // shared by every band of the page
  size_t next_prepared = 0;  // in cache->prepared: where the next node visited is looked for
  FontCache fonts;
  size_t depth = 0;  // groups entered on the way to the current node
  GlyphFiller glyphs;
  RasterPath glyph;  // the outline being filled
};

// What the cache prepared for `node`, or null. A band visits nodes in the order they were
// prepared in, passing over some, so it finds them all in one pass forward; a node not found
// (which the order rules out) leaves the pass where it was.
const Prepared* prepared_for(BandContext& context, const void* node);

}  // namespace kestrine::raster
