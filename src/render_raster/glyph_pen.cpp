#include "render_raster/glyph_pen.h"

#include <cmath>
#include <utility>

#include "util/errors.h"

namespace kestrine::raster {
namespace {

// The GlyphPen: receives outline segments in font units and draws them, mapped to the page.
struct GlyphPen {
  cairo_t* cr;
  float scale;  // points per font unit
  float ox;
  float oy;
  bool drew = false;

  double x(float px) const { return static_cast<float>(ox + px * scale); }
  double y(float py) const { return static_cast<float>(oy - py * scale); }
};

void pen_move_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  auto* pen = static_cast<GlyphPen*>(data);
  cairo_move_to(pen->cr, pen->x(x), pen->y(y));
  pen->drew = true;
}

void pen_line_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  auto* pen = static_cast<GlyphPen*>(data);
  cairo_line_to(pen->cr, pen->x(x), pen->y(y));
}

void pen_quadratic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t* state, float cx, float cy,
                      float x, float y, void*) {
  auto* pen = static_cast<GlyphPen*>(data);
  // The exact cubic of a quadratic segment: controls two thirds of the way to the control point.
  float x0 = state->current_x, y0 = state->current_y;
  cairo_curve_to(pen->cr, pen->x(x0 + 2.0f / 3.0f * (cx - x0)), pen->y(y0 + 2.0f / 3.0f * (cy - y0)),
                 pen->x(x + 2.0f / 3.0f * (cx - x)), pen->y(y + 2.0f / 3.0f * (cy - y)), pen->x(x),
                 pen->y(y));
}

void pen_cubic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y,
                  float c2x, float c2y, float x, float y, void*) {
  auto* pen = static_cast<GlyphPen*>(data);
  cairo_curve_to(pen->cr, pen->x(c1x), pen->y(c1y), pen->x(c2x), pen->y(c2y), pen->x(x),
                 pen->y(y));
}

void pen_close_path(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
  cairo_close_path(static_cast<GlyphPen*>(data)->cr);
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

bool append_glyph(cairo_t* cr, hb_font_t* font, uint16_t glyph_id, float size, float ox,
                  float oy) {
  unsigned upem = hb_face_get_upem(hb_font_get_face(font));
  GlyphPen pen{cr, size / static_cast<float>(upem == 0 ? 1000 : upem), ox, oy};
  cairo_new_path(cr);
  hb_font_get_glyph_shape(font, glyph_id, pen_funcs(), &pen);
  return pen.drew;
}

}  // namespace kestrine::raster
