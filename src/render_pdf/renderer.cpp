#include "render_pdf/renderer.h"

#include <algorithm>
#include <cmath>

#include "core/image_size.h"
#include "util/errors.h"
#include "util/float_cast.h"
#include "util/number_format.h"

namespace kestrine::pdf {
namespace {

constexpr float kMiterLimit = 10;
constexpr const char* kFigureTag = "Figure";
constexpr const char* kDefaultAlt = "figure";
constexpr const char* kProducer = "kestrine";
constexpr const char* kLanguage = "en";

Rgb rgb(const core::Color& c) { return {c.r, c.g, c.b}; }

float opacity(const core::Color& c) { return std::min(c.a / 255.0f, 1.0f); }

Fill to_pdf_fill(const core::Color& color, bool even_odd) {
  return {rgb(color), opacity(color), even_odd ? FillRule::EvenOdd : FillRule::NonZero};
}

std::optional<Fill> to_pdf_fill(const std::optional<core::Color>& color, bool even_odd) {
  if (!color) return std::nullopt;
  return to_pdf_fill(*color, even_odd);
}

// The stroke, when it draws anything: like the raster renderer, a width that is not a positive
// finite number strokes nothing (PDF would draw the thinnest line for 0), and a dash pattern the
// raster renderer would not draw is solid.
std::optional<Stroke> drawable_stroke(const std::optional<core::StrokeStyle>& style) {
  if (!style) return std::nullopt;
  Stroke stroke = to_pdf_stroke(*style);
  if (!(std::isfinite(stroke.width) && stroke.width > 0)) return std::nullopt;
  if (!core::dash_is_drawable(stroke.dash)) stroke.dash.clear();
  return stroke;
}

// Whether (x, y) are finite once narrowed to the floats the builder writes.
bool finite_point(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// The builder's glyphs of `run`, in ems of its size, or nothing when they cannot be placed.
std::optional<std::vector<Glyph>> to_pdf_glyphs(const core::GlyphRun& run) {
  const double s = run.size;
  const size_t length = run.text.size();
  std::vector<Glyph> glyphs;
  glyphs.reserve(run.glyphs.size());
  // A glyph stands for the text from its cluster to the next glyph's in the order of the text
  // (leftward in a right-to-left run); the glyphs of one cluster but its last stand for none.
  const size_t count = run.glyphs.size();
  double pen = 0;
  for (size_t i = 0; i < count; ++i) {
    const core::PositionedGlyph& g = run.glyphs[i];
    const bool last = run.right_to_left ? i == 0 : i + 1 == count;
    const uint32_t next_cluster = last ? 0 : run.glyphs[run.right_to_left ? i - 1 : i + 1].cluster;
    const size_t end = last ? length : std::min<size_t>(length, std::max(next_cluster, g.cluster));
    Glyph glyph;
    glyph.id = g.glyph_id;
    glyph.text_begin = g.cluster;
    glyph.text_end = static_cast<uint32_t>(end);
    glyph.x_advance = to_float(g.advance / s);
    glyph.x_offset = to_float((g.x - pen) / s);
    glyph.y_offset = to_float(-g.y / s);
    if (!(std::isfinite(glyph.x_advance) && std::isfinite(glyph.x_offset) &&
          std::isfinite(glyph.y_offset))) {
      return std::nullopt;
    }
    glyphs.push_back(glyph);
    pen += g.advance;
  }
  return glyphs;
}

Matrix to_matrix(const core::Affine& t) {
  return {to_float(t[0]), to_float(t[1]), to_float(t[2]),
          to_float(t[3]), to_float(t[4]), to_float(t[5])};
}

Transform of_affine(const core::Affine& t) { return {t[0], t[1], t[2], t[3], t[4], t[5]}; }

}  // namespace

std::optional<Path> to_pdf_path(const core::Path& path) {
  std::vector<Path::Element> elements;
  elements.reserve(path.size());
  for (const core::PathElement& e : path) {
    Path::Element converted{e.kind, {}, {}};
    for (int k = 0; k < e.point_count(); ++k) {
      converted.x[k] = to_float(e.p[k].x);
      converted.y[k] = to_float(e.p[k].y);
    }
    elements.push_back(converted);
  }
  return Path::from_elements(std::move(elements));
}

Stroke to_pdf_stroke(const core::StrokeStyle& style) {
  Stroke stroke;
  stroke.color = rgb(style.color);
  stroke.width = to_float(style.width);
  stroke.miter_limit = kMiterLimit;
  stroke.cap = style.cap;
  stroke.join = style.join;
  stroke.opacity = opacity(style.color);
  if (style.dash) stroke.dash = *style.dash;
  stroke.dash_offset = 0;
  return stroke;
}

uint32_t PdfRenderer::font_for(const core::FontData& font) {
  const std::pair<size_t, uint32_t> face{font_files_.insert(font.bytes).first, font.index};
  auto found = fonts_.find(face);
  if (found != fonts_.end()) return found->second;
  const uint32_t number = document_.add_font(font);
  fonts_.emplace(face, number);
  return number;
}

void PdfRenderer::render_path(Surface& surface, const core::PathNode& node) {
  const auto path = to_pdf_path(node.path);
  if (!path) return;
  surface.set_fill(to_pdf_fill(node.fill, node.even_odd));
  surface.set_stroke(drawable_stroke(node.stroke));
  surface.draw_path(*path);
}

void PdfRenderer::render_text(Surface& surface, const core::TextNode& node) {
  const float x = to_float(node.x);
  const float y = to_float(node.y);
  if (!finite_point(x, y)) return;
  surface.set_fill(to_pdf_fill(node.color, false));
  surface.set_stroke(std::nullopt);
  for (const core::GlyphRun& run : node.runs) {
    // A run of size 0 or of an unbounded size has no place for its glyphs.
    if (run.glyphs.empty() || !std::isfinite(run.size) || run.size == 0) continue;
    auto glyphs = to_pdf_glyphs(run);
    if (!glyphs) continue;
    const uint32_t font = font_for(run.font);
    for (Glyph& glyph : *glyphs) glyph.paint = color_glyphs_.form(font, glyph.id, rgb(node.color));
    surface.draw_glyphs(x, y, *glyphs, font, run.text, run.size, run.right_to_left);
  }
}

void PdfRenderer::render_image(Surface& surface, const core::ImageNode& node) {
  const double left = std::fmin(node.x0, node.x1);
  const double top = std::fmin(node.y0, node.y1);
  const float x = to_float(left);
  const float y = to_float(top);
  const float w = to_float(std::fmax(node.x0, node.x1) - left);
  const float h = to_float(std::fmax(node.y0, node.y1) - top);
  if (!finite_point(x, y) || !(std::isfinite(w) && w > 0 && std::isfinite(h) && h > 0)) return;
  const auto pixels = core::embedded_pixels(node, transform_, dpi_);
  if (!pixels) return;
  const uint32_t image = document_.add_image(pixels->rgba->data(), pixels->width,
                                             pixels->height);
  surface.push_transform(Matrix{1, 0, 0, 1, x, y});
  surface.draw_image(image, w, h);
  surface.pop();
}

void PdfRenderer::render_markers(Surface& surface, const core::MarkersNode& node) {
  const auto marker = to_pdf_path(node.marker);
  if (!marker) return;
  const std::optional<Stroke> stroke = drawable_stroke(node.stroke);
  auto each_position = [&](size_t count, auto&& draw) {
    for (size_t i = 0; i < count; ++i) {
      const float x = to_float(node.positions[i].x);
      const float y = to_float(node.positions[i].y);
      if (!finite_point(x, y)) continue;
      surface.push_transform(Matrix{1, 0, 0, 1, x, y});
      draw(i);
      surface.pop();
    }
  };
  if (node.colors) {
    const size_t count = std::min(node.positions.size(), node.colors->size());
    if (count == 0) return;
    // One form for the shape and its stroke, filled at each point with that point's colour:
    // the same drawing as the shape painted at every point, at a fraction of its size.
    surface.set_fill(to_pdf_fill(node.colors->front(), node.even_odd));
    surface.set_stroke(stroke);
    const uint32_t form = surface.record_form(*marker, true);
    each_position(count, [&](size_t i) {
      surface.set_fill(to_pdf_fill((*node.colors)[i], node.even_odd));
      surface.draw_form(form);
    });
    return;
  }
  const std::optional<Fill> fill = to_pdf_fill(node.fill, node.even_odd);
  // A series that paints nothing costs no form and no instances.
  if ((!fill && !stroke) || node.positions.empty()) return;
  surface.set_fill(fill);
  surface.set_stroke(stroke);
  const uint32_t form = surface.record_form(*marker, false);
  each_position(node.positions.size(), [&](size_t) { surface.draw_form(form); });
}

void PdfRenderer::render_group(Surface& surface, const core::Group& group) {
  const core::GroupLevel level(depth_);
  const core::Affine inner = core::compose(transform_, group.transform);
  const Matrix matrix = to_matrix(group.transform);
  // A singular or non-finite transform collapses everything inside to nothing visible, as in
  // the raster renderer; PDF readers would refuse or misdraw such a matrix.
  if (!Transform::of(matrix).invertible() || !of_affine(inner).invertible()) return;
  size_t pushes = 0;
  // NaN compares unequal, so a NaN entry counts as a transform to push.
  if (group.transform != core::kIdentity) {
    surface.push_transform(matrix);
    ++pushes;
  }
  if (group.clip) {
    if (const auto clip = to_pdf_path(group.clip->path)) {
      surface.push_clip(*clip, group.clip->even_odd ? FillRule::EvenOdd : FillRule::NonZero);
      ++pushes;
    }
  }
  if (group.opacity < 1.0f) {
    surface.push_opacity(group.opacity >= 0.0f ? group.opacity : 1.0f);
    ++pushes;
  }
  const core::Affine saved = transform_;
  transform_ = inner;
  for (const core::Node& child : group.children) render_node(surface, child);
  transform_ = saved;
  for (; pushes > 0; --pushes) surface.pop();
}

void PdfRenderer::render_node(Surface& surface, const core::Node& node) {
  std::visit(core::NodeVisitor{
                 [&](const core::PathNode& path) { render_path(surface, path); },
                 [&](const core::TextNode& text) { render_text(surface, text); },
                 [&](const core::ImageNode& image) { render_image(surface, image); },
                 [&](const core::MarkersNode& markers) { render_markers(surface, markers); },
                 [&](const core::Group& group) { render_group(surface, group); }},
             node.value);
}

void render_into(Document& document, const core::Scene& scene,
                 const std::optional<std::string>& alt, double dpi) {
  scene.check_page_size(scene.width(), scene.height());
  // PDF numbers are 32-bit floats here: a positive page may still be too large (or too small)
  // to be one.
  const float width = to_float(scene.width());
  const float height = to_float(scene.height());
  if (!(std::isfinite(width) && width > 0 && std::isfinite(height) && height > 0)) {
    throw ValueError("figure size " + compact_decimal(scene.width()) + " x " +
                     compact_decimal(scene.height()) +
                     " pt does not fit a PDF page, whose sides lie between 1.4e-45 and 3.4e38 pt");
  }
  Surface& surface = document.start_page(width, height);
  PdfRenderer renderer(document, dpi);
  std::optional<uint32_t> figure;
  if (alt) figure = surface.begin_marked_content(kFigureTag);
  for (const core::Node& node : scene.root()) renderer.render_node(surface, node);
  if (alt) {
    surface.end_marked_content();
    document.set_structure_tree({StructureElement{kFigureTag, alt, {*figure}}});
  }
}

std::string scene_to_pdf(const core::Scene& scene, bool tagged,
                         const std::optional<std::string>& title,
                         const std::optional<std::string>& alt, double dpi) {
  Document document;
  render_into(document, scene, tagged ? std::optional<std::string>(alt.value_or(kDefaultAlt))
                                      : std::nullopt,
              dpi);
  if (tagged) document.set_metadata({title, kProducer, kLanguage});
  try {
    return document.finish();
  } catch (const SerializationFailure& failure) {
    throw ValueError(std::string("PDF serialization failed: ") + failure.what());
  }
}

}  // namespace kestrine::pdf
