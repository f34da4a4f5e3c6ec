#include "render_pdf/surface.h"

#include <cmath>
#include <numbers>

#include "render_pdf/document.h"
#include "util/errors.h"
#include "util/float_cast.h"

namespace kestrine::pdf {

Surface::Surface(Document& document, float width, float height)
    : document_(document), width_(width), height_(height) {
  frames_.push_back(Frame{ContentStream(Transform{}, true), 1});
  // The page's default space has y pointing up from the bottom-left corner.
  stream().concat(Matrix{1, 0, 0, -1, 0, height});
}

void Surface::set_stroke_opacity(ContentStream& target, float opacity) {
  if (target.has_stroke_opacity(opacity)) return;
  target.set_opacity(std::nullopt, opacity, document_.opacity_state(std::nullopt, opacity));
}

void Surface::set_fill_paint(ContentStream& target) {
  if (!fill_) return;
  target.set_fill_color(fill_->color);
  set_fill_opacity(document_, target, fill_->opacity);
}

void Surface::paint(ContentStream& target, const Path& path, bool fill_from_caller) {
  if (!fill_ && !stroke_) return;
  if (!fill_from_caller) set_fill_paint(target);
  if (stroke_) {
    target.set_stroke_color(stroke_->color);
    target.set_stroke_style(*stroke_);
    set_stroke_opacity(target, stroke_->opacity);
  }
  target.append_path(path);
  // The fill-and-stroke operator paints its stroke as a knockout over its own fill, so a
  // translucent stroke would show the page through it instead of the fill: such a stroke is a
  // second painting of the path, on top of the fill.
  if (fill_ && stroke_ && stroke_->opacity < 1) {
    target.paint_path(true, false, fill_->rule);
    target.append_path(path);
    target.paint_path(false, true, fill_->rule);
    return;
  }
  target.paint_path(fill_.has_value(), stroke_.has_value(),
                    fill_ ? fill_->rule : FillRule::NonZero);
}

void Surface::draw_path(const Path& path) { paint(stream(), path, false); }

void Surface::draw_glyphs(float x, float y, const std::vector<Glyph>& glyphs, uint32_t font,
                          std::string_view text, float size, bool right_to_left) {
  std::vector<PlacedGlyph> placed;
  placed.reserve(glyphs.size());
  double pen = 0;
  for (const Glyph& g : glyphs) {
    placed.push_back({0, 0, pen + g.x_offset, g.y_offset});
    pen += g.x_advance;
  }
  // A run whose glyphs would stand beyond the range of the file's numbers cannot be placed.
  auto fits = [](double v) { return std::isfinite(to_float(v)); };
  for (const PlacedGlyph& g : placed) {
    if (!fits(x + g.x * size) || !fits(g.rise * size) || !fits(y - g.rise * size)) return;
  }
  EmbeddedFont& embedded = document_.font(font);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    const bool has_text = g.text_begin < g.text_end && g.text_end <= text.size();
    const EmbeddedFont::Code code = embedded.use(
        g.id, has_text ? text.substr(g.text_begin, g.text_end - g.text_begin) : std::string_view{});
    placed[i].code = code.code;
    placed[i].width = code.width;
    placed[i].invisible = g.paint.has_value();
  }
  ContentStream& target = stream();
  set_fill_paint(target);
  // Readers put right-to-left glyphs in the order of the text themselves, from their positions
  // and their own text; the text as a span over them would be spread left to right and read
  // backwards.
  target.show_glyphs(font, size, x, y, placed, right_to_left ? std::string_view{} : text);
  // The fill's opacity, in force since set_fill_paint, composites each glyph's group as a whole.
  const float scale = to_float(size / embedded.face().upem());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    if (!glyphs[i].paint || scale == 0) continue;
    target.save();
    // Font units with y up, onto the y-down page at the glyph's origin.
    target.concat(Matrix{scale, 0, 0, -scale, to_float(x + placed[i].x * size),
                         to_float(y - placed[i].rise * size)});
    target.draw_xobject(XObjectKind::Form, *glyphs[i].paint);
    target.restore();
  }
}

void Surface::draw_image(uint32_t image, float width, float height) {
  ContentStream& target = stream();
  // An image is painted with the fill opacity, which the node before it may have left lowered.
  set_fill_opacity(document_, target, 1);
  target.save();
  // Image space is the unit square with the first row at its top (y = 1).
  target.concat(Matrix{width, 0, 0, -height, 0, height});
  target.draw_xobject(XObjectKind::Image, image);
  target.restore();
}

void Surface::push_transform(const Matrix& m) {
  stream().save();
  stream().concat(m);
  pushes_.push_back(Push::State);
}

void Surface::push_clip(const Path& path, FillRule rule) {
  stream().save();
  stream().append_path(path);
  stream().clip(rule);
  pushes_.push_back(Push::State);
}

void Surface::push_opacity(float opacity) {
  frames_.push_back(Frame{ContentStream(stream().ctm(), false), opacity});
  pushes_.push_back(Push::Opacity);
}

void Surface::pop() {
  if (pushes_.empty()) throw Panic("PDF surface popped more than it pushed");
  const Push push = pushes_.back();
  pushes_.pop_back();
  if (push == Push::State) {
    stream().restore();
    return;
  }
  Frame group = std::move(frames_.back());
  frames_.pop_back();
  ContentStream& target = stream();
  // The group's form covers the page, seen from the space it is painted in; under a transform
  // that collapses the page nothing of it could show.
  if (!target.ctm().invertible()) return;
  const Rect bbox = transformed_bounds(target.ctm().inverse(), Rect{0, 0, width_, height_});
  if (!(std::isfinite(bbox.x0) && std::isfinite(bbox.y0) && std::isfinite(bbox.x1) &&
        std::isfinite(bbox.y1))) {
    return;
  }
  const uint32_t form = document_.add_form(group.stream, bbox, FormGroup::Isolated);
  target.save();
  target.set_opacity(group.opacity, group.opacity,
                     document_.opacity_state(group.opacity, group.opacity));
  target.draw_xobject(XObjectKind::Form, form);
  target.restore();
}

uint32_t Surface::record_form(const Path& path, bool fill_from_draw) {
  ContentStream form(stream().ctm(), false);
  paint(form, path, fill_from_draw);
  Rect box = path.bounds();
  // A stroke reaches half its width beyond the outline, further at miter joins and square caps;
  // a point of page space more keeps anti-aliased edges whole.
  double reach = 0;
  if (stroke_) {
    reach = 0.5 * stroke_->width * std::max<double>(stroke_->miter_limit, std::numbers::sqrt2);
  }
  const double stretch = stream().ctm().stretch();
  if (stretch > 0) reach += 1 / stretch;
  box = {box.x0 - reach, box.y0 - reach, box.x1 + reach, box.y1 + reach};
  const uint32_t index = document_.add_form(form, box, FormGroup::None);
  if (fill_from_draw) fill_from_draw_.insert(index);
  return index;
}

void Surface::draw_form(uint32_t form) {
  if (fill_from_draw_.contains(form)) set_fill_paint(stream());
  stream().draw_xobject(XObjectKind::Form, form);
}

uint32_t Surface::begin_marked_content(std::string_view tag) {
  if (frames_.size() != 1 || in_marked_content_) {
    throw Panic("marked content begins inside a group or another sequence");
  }
  in_marked_content_ = true;
  stream().begin_marked_content(tag, next_mcid_);
  return next_mcid_++;
}

void Surface::end_marked_content() {
  if (!in_marked_content_ || frames_.size() != 1) throw Panic("marked content ends unbegun");
  in_marked_content_ = false;
  stream().end_marked_content();
}

const ContentStream& Surface::page_stream() const {
  if (!pushes_.empty() || in_marked_content_) {
    throw Panic("the PDF page ends with pushes or marked content still open");
  }
  return frames_.front().stream;
}

}  // namespace kestrine::pdf
