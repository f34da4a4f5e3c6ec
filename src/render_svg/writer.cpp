#include "render_svg/writer.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "render_svg/attributes.h"
#include "render_svg/color_text.h"
#include "render_svg/image.h"
#include "render_svg/path_data.h"
#include "text/outline.h"
#include "util/number_format.h"
#include "util/xml_text.h"

namespace kestrine::svg {
namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";

void append_fill(std::string& out, const std::optional<core::Color>& fill, bool even_odd) {
  if (fill) {
    out += " fill=\"";
    append_color(out, *fill);
    out += '"';
    append_alpha(out, "fill-opacity", *fill);
  } else {
    out += " fill=\"none\"";
  }
  if (even_odd) out += " fill-rule=\"evenodd\"";
}

// The stroke attributes; marker series leave out the dash array.
void append_stroke(std::string& out, const std::optional<core::StrokeStyle>& stroke,
                   bool with_dash) {
  if (!stroke) {
    out += " stroke=\"none\"";
    return;
  }
  out += " stroke=\"";
  append_color(out, stroke->color);
  out += "\" stroke-width=\"";
  append_f3(out, stroke->width);
  out += '"';
  append_alpha(out, "stroke-opacity", stroke->color);
  if (stroke->cap == core::LineCap::Round) out += " stroke-linecap=\"round\"";
  if (stroke->cap == core::LineCap::Square) out += " stroke-linecap=\"square\"";
  if (stroke->join == core::LineJoin::Round) out += " stroke-linejoin=\"round\"";
  if (stroke->join == core::LineJoin::Bevel) out += " stroke-linejoin=\"bevel\"";
  if (with_dash && stroke->dash) {
    out += " stroke-dasharray=\"";
    for (size_t k = 0; k < stroke->dash->size(); ++k) {
      if (k > 0) out += ',';
      append_f3(out, (*stroke->dash)[k]);
    }
    out += '"';
  }
}

}  // namespace

void SvgWriter::render_node(const core::Node& node) {
  std::visit([this](const auto& value) { write(value); }, node.value);
}

void SvgWriter::write(const core::PathNode& node) {
  body_ += "<path d=\"";
  body_ += path_data(node.path);
  body_ += '"';
  append_fill(body_, node.fill, node.even_odd);
  append_stroke(body_, node.stroke, true);
  body_ += "/>\n";
}

// Each run is a <text> of its own characters, in the order of the label, so that the document
// reads, selects and searches as the label does. A left-to-right run places its glyphs one by
// one. A right-to-left run gives only where it starts, its right end, and says that its
// characters read right to left whatever they are (the bidi algorithm has decided): readers
// apply per-character positions to right-to-left text in different ways, but all of them draw a
// run from its start with the font's own advances, as the shaper did. The characters of colour
// glyphs are there too, drawn invisible, and the glyphs' pictures follow the run.
void SvgWriter::write(const core::TextNode& node) {
  for (const core::GlyphRun& run : node.runs) {
    if (run.glyphs.empty()) continue;
    const text::OpenedFace* face = color_glyphs_.color_face(run.font);
    std::vector<const std::string*> paints;
    if (face != nullptr) {
      for (const core::PositionedGlyph& glyph : run.glyphs) {
        paints.push_back(
            color_glyphs_.paint_id(run.font, *face, glyph.glyph_id, node.color, defs_));
      }
    }
    const std::vector<bool> hidden = painted_bytes(run, paints);
    body_ += "<text x=\"";
    if (run.right_to_left) {
      double end = run.pen_x;
      for (const core::PositionedGlyph& glyph : run.glyphs) end += glyph.advance;
      append_f3(body_, end + node.x);
      body_ += "\" y=\"";
      append_f3(body_, node.y);
      body_ += "\" direction=\"rtl\" unicode-bidi=\"bidi-override";
    } else {
      for (size_t k = 0; k < run.glyphs.size(); ++k) {
        if (k > 0) body_ += ' ';
        append_f3(body_, run.glyphs[k].x + node.x);
      }
      body_ += "\" y=\"";
      for (size_t k = 0; k < run.glyphs.size(); ++k) {
        if (k > 0) body_ += ' ';
        append_f3(body_, run.glyphs[k].y + node.y);
      }
    }
    const std::string* family = fonts_.family_of(run.font);
    body_ += "\" font-family=\"'";
    body_ += family != nullptr ? *family : "sans-serif";
    body_ += "', sans-serif\" font-size=\"";
    append_shortest(body_, run.size);
    body_ += "\" fill=\"";
    append_color(body_, node.color);
    body_ += '"';
    append_alpha(body_, "opacity", node.color);
    body_ += " xml:space=\"preserve\">";
    append_text_hiding(body_, run.text, hidden);
    body_ += "</text>\n";
    if (face != nullptr) write_color_glyphs(node, run, *face, paints, hidden);
  }
}

void SvgWriter::write_color_glyphs(const core::TextNode& node, const core::GlyphRun& run,
                                   const text::OpenedFace& face,
                                   const std::vector<const std::string*>& paints,
                                   const std::vector<bool>& hidden) {
  const double scale = run.size / static_cast<double>(face.upem());
  for (size_t k = 0; k < run.glyphs.size(); ++k) {
    const core::PositionedGlyph& glyph = run.glyphs[k];
    // Font units, y up, to the page.
    const core::Affine place{scale, 0, 0, -scale, node.x + glyph.x, node.y + glyph.y};
    if (paints[k] != nullptr) {
      body_ += "<use xlink:href=\"#";
      body_ += *paints[k];
      body_ += '"';
      append_matrix(body_, "transform", place);
      // The text's alpha applies to the picture as a whole, not to each of its layers.
      append_alpha(body_, "opacity", node.color);
      body_ += "/>\n";
    } else if (glyph.cluster < hidden.size() && hidden[glyph.cluster]) {
      const core::Path outline = text::glyph_path(face.font(), glyph.glyph_id);
      if (outline.empty()) continue;
      body_ += "<path";
      append_matrix(body_, "transform", place);
      body_ += " d=\"";
      body_ += path_data(outline);
      body_ += '"';
      append_fill(body_, node.color, false);
      body_ += "/>\n";
    }
  }
}

void SvgWriter::write(const core::ImageNode& node) {
  append_image_element(body_, node, transform_, dpi_);
}

void SvgWriter::write(const core::MarkersNode& node) {
  if (node.positions.empty()) return;
  std::string id = "m";
  id += std::to_string(next_marker_++);
  defs_ += "<path id=\"";
  defs_ += id;
  defs_ += "\" d=\"";
  defs_ += path_data(node.marker);
  defs_ += "\"/>\n";

  body_ += "<g";
  append_fill(body_, node.fill, node.even_odd);
  append_stroke(body_, node.stroke, false);
  body_ += ">\n";
  const bool group_fill_translucent = node.fill && node.fill->a != kOpaque;
  const size_t count =
      node.colors ? std::min(node.positions.size(), node.colors->size()) : node.positions.size();
  for (size_t k = 0; k < count; ++k) {
    body_ += "<use xlink:href=\"#";
    body_ += id;
    body_ += "\" x=\"";
    append_f3(body_, node.positions[k].x);
    body_ += "\" y=\"";
    append_f3(body_, node.positions[k].y);
    body_ += '"';
    if (node.colors) {
      const core::Color& color = (*node.colors)[k];
      body_ += " fill=\"";
      append_color(body_, color);
      body_ += '"';
      append_alpha(body_, "fill-opacity", color);
      // An opaque point would otherwise inherit the series' fill opacity from the group.
      if (color.a == kOpaque && group_fill_translucent) body_ += " fill-opacity=\"1.000\"";
    }
    body_ += "/>\n";
  }
  body_ += "</g>\n";
}

void SvgWriter::write(const core::Group& group) {
  core::GroupLevel level(depth_);
  body_ += "<g";
  if (!is_identity(group.transform)) {
    body_ += " transform=\"matrix(";
    for (size_t k = 0; k < group.transform.size(); ++k) {
      if (k > 0) body_ += ',';
      append_f3(body_, group.transform[k]);
    }
    body_ += ")\"";
  }
  if (group.opacity < 1) {
    body_ += " opacity=\"";
    append_f3(body_, group.opacity);
    body_ += '"';
  }
  if (group.clip) {
    std::string id = "clip";
    id += std::to_string(next_clip_++);
    defs_ += "<clipPath id=\"";
    defs_ += id;
    defs_ += "\" clipPathUnits=\"userSpaceOnUse\"><path d=\"";
    defs_ += path_data(group.clip->path);
    defs_ += '"';
    if (group.clip->even_odd) defs_ += " clip-rule=\"evenodd\"";
    defs_ += "/></clipPath>\n";
    body_ += " clip-path=\"url(#";
    body_ += id;
    body_ += ")\"";
  }
  body_ += ">\n";
  const core::Affine outer = transform_;
  transform_ = core::compose(outer, group.transform);
  for (const core::Node& child : group.children) render_node(child);
  transform_ = outer;
  body_ += "</g>\n";
}

std::string scene_to_svg(const core::Scene& scene, double dpi) {
  scene.check_page_size(scene.width(), scene.height());
  FontTable fonts;
  std::string style;
  collect_fonts(scene.root(), fonts, style);
  SvgWriter writer(fonts, dpi);
  for (const core::Node& node : scene.root()) writer.render_node(node);

  // The header and the closing tags take a few hundred bytes; the rest is known.
  constexpr size_t kFrameBytes = 512;
  std::string document;
  document.reserve(kFrameBytes + style.size() + writer.defs().size() + writer.body().size());
  document += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"";
  document += kSvgNamespace;
  document += "\" xmlns:xlink=\"";
  document += kXlinkNamespace;
  document += "\" width=\"";
  append_shortest(document, scene.width());
  document += "pt\" height=\"";
  append_shortest(document, scene.height());
  document += "pt\" viewBox=\"0 0 ";
  append_shortest(document, scene.width());
  document += ' ';
  append_shortest(document, scene.height());
  document += "\">\n";
  if (!style.empty() || !writer.defs().empty()) {
    document += "<defs>";
    if (!style.empty()) {
      document += "<style>\n";
      document += style;
      document += "</style>";
    }
    document += writer.defs();
    document += "</defs>\n";
  }
  document += writer.body();
  document += "</svg>\n";
  return document;
}

}  // namespace kestrine::svg
