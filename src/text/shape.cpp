#include "text/shape.h"

#include <hb.h>

#include <climits>
#include <memory>
#include <string>

#include "text/face.h"
#include "util/errors.h"

namespace kestrine::text {
namespace {

struct BufferDeleter {
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

// Nothing in a string says which language it is in, so the language is "undetermined" rather
// than the process locale: the same text then shapes the same on every host, and HarfBuzz
// never reads the locale (which is not safe while other threads change it).
hb_language_t undetermined_language() {
  static const hb_language_t language = hb_language_from_string("und", -1);
  return language;
}

}  // namespace

core::GlyphRun shape_text(const core::FontData& font, std::string_view text, float size) {
  auto face = require_face(font);
  // HarfBuzz counts text length and clusters in int and unsigned int.
  if (text.size() > static_cast<size_t>(INT_MAX)) throw ValueError("text too long to shape");
  std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
  hb_buffer_add_utf8(buffer.get(), text.data(), static_cast<int>(text.size()), 0,
                     static_cast<int>(text.size()));
  hb_buffer_set_language(buffer.get(), undetermined_language());
  hb_buffer_guess_segment_properties(buffer.get());
  hb_shape(face->font(), buffer.get(), nullptr, 0);
  if (!hb_buffer_allocation_successful(buffer.get())) throw std::bad_alloc();

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), nullptr);
  const float scale = size / static_cast<float>(face->upem());
  core::GlyphRun run;
  run.glyphs.reserve(count);
  float pen_x = 0, pen_y = 0;
  for (unsigned k = 0; k < count; ++k) {
    const hb_glyph_position_t& p = positions[k];
    core::PositionedGlyph glyph;
    glyph.x = pen_x + static_cast<float>(p.x_offset) * scale;
    // The shaper's y grows upward and the page's downward; renderers place a glyph at the
    // node's y plus this one, so a mark the shaper raises must come out negative here.
    glyph.y = -(pen_y + static_cast<float>(p.y_offset) * scale);
    glyph.advance = static_cast<float>(p.x_advance) * scale;
    glyph.cluster = infos[k].cluster;
    glyph.glyph_id = static_cast<uint16_t>(infos[k].codepoint);
    run.glyphs.push_back(glyph);
    pen_x += glyph.advance;
    pen_y += static_cast<float>(p.y_advance) * scale;
  }
  run.text = std::string(text);
  run.font = font;
  run.size = size;
  return run;
}

float advance_sum(const core::GlyphRun& run) {
  float sum = -0.0f;
  for (const auto& glyph : run.glyphs) sum += glyph.advance;
  return sum;
}

}  // namespace kestrine::text
