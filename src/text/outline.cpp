/*
 * Bridges HarfBuzz's C draw callbacks to an OutlineSink. draw_outline hands HarfBuzz a Pen that
 * holds the sink and a failure slot. Each callback forwards its segment through guarded, and once
 * hb_font_draw_glyph returns, any stored exception is thrown again. glyph_path plugs in a PathSink
 * that appends each segment to a core::Path.
 */
#include "text/outline.h"

#include <exception>

namespace kestrine::text {
namespace {

// The user data passed to every callback; `failure` stays empty until the sink first throws.
struct Pen {
  OutlineSink& sink;
  std::exception_ptr failure;
};

// Runs one sink call unless an earlier one failed, keeping what it throws.
template <class Call>
void guarded(void* data, Call&& call) {
  Pen& pen = *static_cast<Pen*>(data);
  // After the first failure, later segments are dropped, so the sink never sees an outline
  // continue past a segment it failed to store, and only the first exception is kept.
  if (pen.failure) return;
  try {
    call(pen.sink);
  } catch (...) {
    pen.failure = std::current_exception();
  }
}

// The trailing void* is the per-callback user data, registered as nullptr in pen_funcs; all state
// arrives through `data`, which is the Pen.
void move_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  guarded(data, [&](OutlineSink& sink) { sink.move_to(x, y); });
}

void line_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  guarded(data, [&](OutlineSink& sink) { sink.line_to(x, y); });
}

void quadratic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x,
                  float y, void*) {
  guarded(data, [&](OutlineSink& sink) { sink.quadratic_to(cx, cy, x, y); });
}

void cubic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x,
              float c2y, float x, float y, void*) {
  guarded(data, [&](OutlineSink& sink) { sink.cubic_to(c1x, c1y, c2x, c2y, x, y); });
}

void close_path(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
  guarded(data, [&](OutlineSink& sink) { sink.close_path(); });
}

hb_draw_funcs_t* pen_funcs() {
  // Built once per process and immutable afterwards, so every thread may share it.
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(f, move_to, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f, line_to, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f, quadratic_to, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f, cubic_to, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f, close_path, nullptr, nullptr);
    // After this, the callback table cannot be changed, so the shared pointer never sees new
    // callbacks.
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

// Builds a path, segment for segment.
class PathSink final : public OutlineSink {
 public:
  explicit PathSink(core::Path& path) : path_(path) {}
  // Coordinates are stored as received, in font units with y up; no scaling or flipping happens
  // here.
  void move_to(float x, float y) override { path_.push_back(core::PathElement::move_to({x, y})); }
  void line_to(float x, float y) override { path_.push_back(core::PathElement::line_to({x, y})); }
  void quadratic_to(float cx, float cy, float x, float y) override {
    path_.push_back(core::PathElement::quad_to({cx, cy}, {x, y}));
  }
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
    path_.push_back(core::PathElement::cubic_to({c1x, c1y}, {c2x, c2y}, {x, y}));
  }
  void close_path() override { path_.push_back(core::PathElement::close()); }

 private:
  core::Path& path_;
};

}  // namespace

void draw_outline(hb_font_t* font, hb_codepoint_t glyph, OutlineSink& sink) {
  // The Pen lives on this stack frame; HarfBuzz calls the callbacks before hb_font_draw_glyph
  // returns, so its address stays valid for every one of them.
  Pen pen{sink, nullptr};
  hb_font_draw_glyph(font, glyph, pen_funcs(), &pen);
  if (pen.failure) std::rethrow_exception(pen.failure);
}

core::Path glyph_path(hb_font_t* font, hb_codepoint_t glyph) {
  core::Path path;
  PathSink sink(path);
  // When a push_back throws, draw_outline rethrows it and the partly built path is discarded with
  // this frame.
  draw_outline(font, glyph, sink);
  return path;
}

}  // namespace kestrine::text
