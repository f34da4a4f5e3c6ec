// The drawing surface of the page: fill and stroke state, paths, glyphs, images, and the stack
// of transforms, clips and opacity groups.
//
// Transforms and clips are q ... Q pairs in the stream being written. An opacity group opens a
// stream of its own, which becomes a transparency-group form when it is popped and is then
// painted once, with the group's opacity, where it was pushed. A recorded form is a stream of
// its own as well, painted wherever it is drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "render_pdf/content_stream.h"
#include "render_pdf/geometry.h"
#include "render_pdf/paint.h"

namespace kestrine::pdf {

class Document;

// One glyph of a run, in ems of the font size: the id, the bytes of the run's text it stands
// for, and its positioning (the pen moves by the advances; offsets move only the glyph; the
// y offset is upward).
struct Glyph {
  uint16_t id = 0;
  uint32_t text_begin = 0;
  uint32_t text_end = 0;
  float x_advance = 0;
  float x_offset = 0;
  float y_offset = 0;
  float y_advance = 0;
  // A form of the document that paints the glyph in colour, in font units with y up; the glyph
  // itself is then shown invisible, for its text.
  std::optional<uint32_t> paint;
};

class Surface {
 public:
  Surface(Document& document, float width, float height);

  void set_fill(std::optional<Fill> fill) { fill_ = std::move(fill); }
  void set_stroke(std::optional<Stroke> stroke) { stroke_ = std::move(stroke); }

  // Fills, then strokes, `path` with the current fill and stroke.
  void draw_path(const Path& path);
  // Shows the glyphs of font `font` (of the document) at `size` from the baseline origin
  // (x, y), in the current fill; `text` is the run's text that the glyph ranges index, and the
  // glyphs read right to left when `right_to_left`. Colour glyphs are painted over their place
  // at the fill's opacity.
  void draw_glyphs(float x, float y, const std::vector<Glyph>& glyphs, uint32_t font,
                   std::string_view text, float size, bool right_to_left);
  // Draws image `image` (of the document) over the rectangle from the origin to (width, height),
  // its first row at the origin.
  void draw_image(uint32_t image, float width, float height);

  void push_transform(const Matrix& m);
  void push_clip(const Path& path, FillRule rule);
  // Until the matching pop, drawing is composited as one group painted at `opacity` (0 to 1).
  void push_opacity(float opacity);
  void pop();

  // Records `path` drawn with the current fill and stroke as a form of the document, to be
  // drawn any number of times with draw_form. With `fill_from_draw` the form leaves the fill's
  // colour and opacity to each draw_form, which paints it in the fill current then, so a series
  // of one shape in many colours is still one form.
  uint32_t record_form(const Path& path, bool fill_from_draw);
  void draw_form(uint32_t form);

  // Marked content of the page, for the structure tree; returns its identifier.
  uint32_t begin_marked_content(std::string_view tag);
  void end_marked_content();

  // The page's stream, once every push is popped.
  const ContentStream& page_stream() const;

 private:
  enum class Push : uint8_t { State, Opacity };
  struct Frame {
    ContentStream stream;
    float opacity = 1;
  };

  ContentStream& stream() { return frames_.back().stream; }
  // Sets the paint of the current fill (unless `fill_from_caller`) and stroke in `target` and
  // paints `path`.
  void paint(ContentStream& target, const Path& path, bool fill_from_caller);
  void set_fill_paint(ContentStream& target);
  void set_stroke_opacity(ContentStream& target, float opacity);

  Document& document_;
  float width_;
  float height_;
  std::optional<Fill> fill_;
  std::optional<Stroke> stroke_;
  std::vector<Frame> frames_;  // the page, then one per open opacity group
  std::vector<Push> pushes_;
  std::set<uint32_t> fill_from_draw_;  // the forms that take their fill from draw_form
  uint32_t next_mcid_ = 0;
  bool in_marked_content_ = false;
};

}  // namespace kestrine::pdf
