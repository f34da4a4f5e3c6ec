#include "text/shape.h"

#include <hb.h>

#include <climits>
#include <new>
#include <string>

#include "text/face.h"
#include "util/errors.h"

namespace kestrine::text {
namespace {

// Shaping buffers are kept per thread and emptied for each text: creating one takes a reference
// on HarfBuzz's process-wide Unicode functions, a write that threads shaping at once would
// contend for. Labels are short; a buffer that grew past this many glyphs is let go after use,
// so that one long text does not stay in memory for the life of the thread.
constexpr unsigned kKeptBufferGlyphs = 4096;

class ThreadBuffer {
 public:
  ThreadBuffer() = default;
  ThreadBuffer(const ThreadBuffer&) = delete;
  ThreadBuffer& operator=(const ThreadBuffer&) = delete;
  ~ThreadBuffer() { hb_buffer_destroy(buffer_); }

  // The thread's buffer, empty.
  hb_buffer_t* get() {
    if (buffer_ == nullptr) buffer_ = hb_buffer_create();
    hb_buffer_clear_contents(buffer_);
    return buffer_;
  }
  // Lets a grown buffer go once its glyphs have been read.
  void done() {
    if (hb_buffer_get_length(buffer_) > kKeptBufferGlyphs) {
      hb_buffer_destroy(buffer_);
      buffer_ = nullptr;
    }
  }

 private:
  hb_buffer_t* buffer_ = nullptr;
};

// Nothing in a string says which language it is in, so the language is "undetermined" rather
// than the process locale: the same text then shapes the same on every host, and HarfBuzz
// never reads the locale (which is not safe while other threads change it).
hb_language_t undetermined_language() {
  static const hb_language_t language = hb_language_from_string("und", -1);
  return language;
}

}  // namespace

core::GlyphRun shape_text(const core::FontData& font, std::string_view text, float size,
                          bool right_to_left) {
  auto face = require_face(font);
  // HarfBuzz counts text length and clusters in int and unsigned int.
  if (text.size() > static_cast<size_t>(INT_MAX)) throw ValueError("text too long to shape");
  thread_local ThreadBuffer thread_buffer;
  hb_buffer_t* buffer = thread_buffer.get();
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0,
                     static_cast<int>(text.size()));
  hb_buffer_set_language(buffer, undetermined_language());
  hb_buffer_set_direction(buffer, right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(face->font(), buffer, nullptr, 0);
  if (!hb_buffer_allocation_successful(buffer)) {
    thread_buffer.done();
    throw std::bad_alloc();
  }

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
  const float scale = size / static_cast<float>(face->upem());
  core::GlyphRun run;
  run.glyphs.reserve(count);
  // The pen sums advances in double precision: a 32-bit sum drifts by a percent over a million
  // glyphs and stops growing at 2^24 times the advance. Each glyph is rounded once, from it.
  double pen_x = 0, pen_y = 0;
  for (unsigned k = 0; k < count; ++k) {
    const hb_glyph_position_t& p = positions[k];
    core::PositionedGlyph glyph;
    glyph.x = static_cast<float>(pen_x + static_cast<float>(p.x_offset) * scale);
    // The shaper's y grows upward and the page's downward; renderers place a glyph at the
    // node's y plus this one, so a mark the shaper raises must come out negative here.
    glyph.y = static_cast<float>(-(pen_y + static_cast<float>(p.y_offset) * scale));
    glyph.advance = static_cast<float>(p.x_advance) * scale;
    glyph.cluster = infos[k].cluster;
    glyph.glyph_id = static_cast<uint16_t>(infos[k].codepoint);
    run.glyphs.push_back(glyph);
    pen_x += glyph.advance;
    pen_y += static_cast<float>(p.y_advance) * scale;
  }
  thread_buffer.done();
  run.text = std::string(text);
  run.font = font;
  run.size = size;
  run.right_to_left = right_to_left;
  return run;
}

double advance_sum(const core::GlyphRun& run) {
  double sum = -0.0;
  for (const auto& glyph : run.glyphs) sum += glyph.advance;
  return sum;
}

double advance_sum(const std::vector<core::GlyphRun>& runs) {
  double sum = -0.0;
  for (const auto& run : runs) sum += advance_sum(run);
  return sum;
}

}  // namespace kestrine::text
