#include "math/boxes.h"

#include <utility>

#include "math/charge.h"

namespace kestrine::math {
namespace {

double path_bytes(const core::Path& path) {
  return static_cast<double>(path.capacity() * sizeof(core::PathElement));
}

// A draw's record sits in the list of the box it is made for and then in the list of the box
// it moves into (the lists it leaves are freed with their boxes); its shape holds the rest.
Draw charged(Draw draw, double shape_bytes, LayoutBudget& budget) {
  budget.charge((1 + kRecordsPerEntry) * sizeof(Draw) + shape_bytes);
  return draw;
}

}  // namespace

void translate_path(core::Path& path, double dx, double dy) {
  for (auto& element : path) {
    for (int k = 0; k < element.point_count(); ++k) {
      element.p[k].x += dx;
      element.p[k].y += dy;
    }
  }
}

core::Path rect_path(double x0, double y0, double x1, double y1) {
  return {core::PathElement::move_to({x0, y0}), core::PathElement::line_to({x1, y0}),
          core::PathElement::line_to({x1, y1}), core::PathElement::line_to({x0, y1}),
          core::PathElement::close()};
}

Draw stroke_poly(const std::vector<core::Point>& points, float width, LayoutBudget& budget) {
  StrokeDraw stroke;
  core::append_polyline(stroke.path, points);
  stroke.width = width;
  const double bytes = path_bytes(stroke.path);
  return charged(Draw{std::move(stroke), std::nullopt}, bytes, budget);
}

Draw fill(core::Path path, LayoutBudget& budget) {
  const double bytes = path_bytes(path);
  return charged(Draw{FillDraw{std::move(path)}, std::nullopt}, bytes, budget);
}

Draw glyph_draw(core::GlyphRun run, float dx, float dy, LayoutBudget& budget) {
  const double bytes = static_cast<double>(run.glyphs.capacity() * sizeof(core::PositionedGlyph) +
                                           run.text.capacity());
  return charged(Draw{GlyphDraw{std::move(run), dx, dy}, std::nullopt}, bytes, budget);
}

namespace {

void move_draw(Draw& draw, double dx, double dy) {
  if (auto* glyphs = std::get_if<GlyphDraw>(&draw.shape)) {
    glyphs->dx = static_cast<float>(glyphs->dx + dx);
    glyphs->dy = static_cast<float>(glyphs->dy + dy);
  } else if (auto* filled = std::get_if<FillDraw>(&draw.shape)) {
    translate_path(filled->path, dx, dy);
  } else {
    translate_path(std::get<StrokeDraw>(draw.shape).path, dx, dy);
  }
}

}  // namespace

void place(std::vector<Draw>& draws, Layout&& box, double dx, double dy) {
  // A chain of scripts hands the whole nucleus, unmoved, to each new box: skipping the zero
  // move and taking the list over whole keeps such chains linear in their length.
  if (dx != 0 || dy != 0) {
    for (auto& draw : box.draws) move_draw(draw, dx, dy);
  }
  if (draws.empty()) {
    draws = std::move(box.draws);
    return;
  }
  draws.insert(draws.end(), std::make_move_iterator(box.draws.begin()),
               std::make_move_iterator(box.draws.end()));
}

void Hbuild::append(Layout&& child) {
  if (!started) box.first_glyph = child.first_glyph;
  started = true;
  box.last_glyph = child.last_glyph;
  box.italic = child.italic;
  box.height = std::fmax(box.height, child.height);
  box.depth = std::fmax(box.depth, child.depth);
  const float width = child.width;
  place(box.draws, std::move(child), x, 0);
  x += width;
}

Layout Hbuild::finish() {
  box.width = static_cast<float>(x);
  return std::move(box);
}

}  // namespace kestrine::math
