/*
 * Turns a glyph's outline into a RasterPath in page points, and keeps the fonts a band opens.
 * glyph_outline clears the path, takes the scale as the size over the face's units per em, and
 * hands a GlyphPen to text::draw_outline, which calls the pen's segment methods in outline order.
 * Each call appends one element, its points scaled, offset and flipped from y-up to y-down.
 * FontCache::face opens a face once per buffer address and face index and returns a reference to
 * the stored copy.
 */
#include "render_raster/glyph_pen.h"

#include <initializer_list>
#include <utility>

#include "text/outline.h"
#include "util/errors.h"

namespace kestrine::raster {
namespace {

using Kind = core::PathElement::Kind;

// Receives outline segments in font units and records them mapped to the page, each point
// (px, py) at (ox + px, oy - py) after scaling, in 32-bit floats.
class GlyphPen final : public text::OutlineSink {
 public:
  GlyphPen(RasterPath& outline, float scale, float ox, float oy)
      : outline_(outline), scale_(scale), ox_(ox), oy_(oy) {}

  void move_to(float x, float y) override { add(Kind::MoveTo, {{x, y}}); }
  void line_to(float x, float y) override { add(Kind::LineTo, {{x, y}}); }
  void quadratic_to(float cx, float cy, float x, float y) override {
    add(Kind::QuadTo, {{cx, cy}, {x, y}});
  }
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
    add(Kind::CubicTo, {{c1x, c1y}, {c2x, c2y}, {x, y}});
  }
  void close_path() override {
    const auto& elements = outline_.elements;
    // An empty path, or one already ending in Close, gets no Close, so repeated closes leave a
    // single element.
    if (!elements.empty() && elements.back().kind != Kind::Close) add(Kind::Close, {});
  }

 private:
  void add(Kind kind, std::initializer_list<std::pair<float, float>> points) {
    RasterPath::Element element{kind, {}, {}};
    int k = 0;
    // Points fill the x and y slots from 0 in the order given; a cubic uses three.
    for (auto [px, py] : points) {
      element.x[k] = ox_ + px * scale_;
      // Subtracting flips the axis: with scale 0.012, origin (10, 100), the font point (500, 700)
      // lands at (16, 91.6).
      element.y[k] = oy_ - py * scale_;
      ++k;
    }
    outline_.elements.push_back(element);
  }

  RasterPath& outline_;
  float scale_;  // points per font unit
  float ox_;
  float oy_;
};

}  // namespace

const text::OpenedFace& FontCache::face(const core::FontData& data) {
  // The key is the buffer's address, not its contents, so equal bytes in two buffers are opened
  // twice; one buffer with two indices gives two faces.
  auto key = std::make_pair(static_cast<const void*>(data.bytes.get()), data.index);
  if (auto found = fonts_.find(key); found != fonts_.end()) return *found->second;
  auto opened = text::open_face(data);
  if (!opened) throw Panic("font data of a glyph run cannot be opened as an OpenType font");
  // The reference points at the face the map owns, and it lasts as long as the cache does.
  return *fonts_.emplace(key, std::move(opened)).first->second;
}

bool glyph_outline(hb_font_t* font, uint16_t glyph_id, float size, float ox, float oy,
                   RasterPath& outline) {
  outline.elements.clear();
  unsigned upem = hb_face_get_upem(hb_font_get_face(font));
  GlyphPen pen(outline, size / static_cast<float>(upem), ox, oy);
  text::draw_outline(font, glyph_id, pen);
  // A glyph drawn with no segments, such as a space, gives false.
  return !outline.elements.empty();
}

}  // namespace kestrine::raster
