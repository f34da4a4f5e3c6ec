#include "render_raster/glyph_pen.h"

#include <initializer_list>
#include <utility>

#include "util/errors.h"

namespace kestrine::raster {
namespace {

using Kind = core::PathElement::Kind;

// The GlyphPen: receives outline segments in font units and records them mapped to the page,
// each point (px, py) at (ox + px, oy - py) after scaling, in 32-bit floats.
struct GlyphPen {
  RasterPath& outline;
  float scale;  // points per font unit
  float ox;
  float oy;

  float x(float px) const { return ox + px * scale; }
  float y(float py) const { return oy - py * scale; }
  void add(Kind kind, std::initializer_list<std::pair<float, float>> points) {
    RasterPath::Element element{kind, {}, {}};
    int k = 0;
    for (auto [px, py] : points) {
      element.x[k] = x(px);
      element.y[k] = y(py);
      ++k;
    }
    outline.elements.push_back(element);
  }
};

void pen_move_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  static_cast<GlyphPen*>(data)->add(Kind::MoveTo, {{x, y}});
}

void pen_line_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  static_cast<GlyphPen*>(data)->add(Kind::LineTo, {{x, y}});
}

void pen_quadratic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy,
                      float x, float y, void*) {
  static_cast<GlyphPen*>(data)->add(Kind::QuadTo, {{cx, cy}, {x, y}});
}

void pen_cubic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y,
                  float c2x, float c2y, float x, float y, void*) {
  static_cast<GlyphPen*>(data)->add(Kind::CubicTo, {{c1x, c1y}, {c2x, c2y}, {x, y}});
}

void pen_close_path(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
  auto* pen = static_cast<GlyphPen*>(data);
  const auto& elements = pen->outline.elements;
  if (!elements.empty() && elements.back().kind != Kind::Close) pen->add(Kind::Close, {});
}

hb_draw_funcs_t* pen_funcs() {
  // Built once per process and immutable afterwards, so every band may share it.
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(f, pen_move_to, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f, pen_line_to, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f, pen_quadratic_to, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f, pen_cubic_to, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f, pen_close_path, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

}  // namespace

const text::OpenedFace& FontCache::face(const core::FontData& data) {
  auto key = std::make_pair(static_cast<const void*>(data.bytes.get()), data.index);
  if (auto found = fonts_.find(key); found != fonts_.end()) return *found->second;
  auto opened = text::open_face(data);
  if (!opened) throw Panic("font data of a glyph run cannot be opened as an OpenType font");
  return *fonts_.emplace(key, std::move(opened)).first->second;
}

bool glyph_outline(hb_font_t* font, uint16_t glyph_id, float size, float ox, float oy,
                   RasterPath& outline) {
  outline.elements.clear();
  unsigned upem = hb_face_get_upem(hb_font_get_face(font));
  GlyphPen pen{outline, size / static_cast<float>(upem), ox, oy};
  hb_font_get_glyph_shape(font, glyph_id, pen_funcs(), &pen);
  return !outline.elements.empty();
}

}  // namespace kestrine::raster
