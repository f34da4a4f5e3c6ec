#include "math/layout.h"

#include <optional>
#include <utility>

#include "math/parser.h"
#include "math/runs.h"
#include "math/segments.h"
#include "text/fallback_split.h"
#include "text/math_fontset.h"
#include "text/resolve.h"
#include "util/float_cast.h"

namespace kestrine::math {
namespace {

bool has_math(std::string_view text) { return text.find('$') != std::string_view::npos; }

// Calls visit(segment) for every non-empty segment of a label with "$" in it.
template <class Visit>
void for_each_segment(std::string_view text, Visit&& visit) {
  for (const Segment& segment : split_segments(text)) {
    if (!segment.text.empty()) visit(segment);
  }
}

}  // namespace

text::MathFonts math_context(std::string_view selector) {
  return text::math_fonts(text::math_font(), text::body_faces(), selector);
}

Layout shaped_text_layout(const core::FontData& body, const text::FontList& fallbacks,
                          std::string_view text, float size) {
  return glyph_runs_box(text::shape_with_fallback(body, fallbacks, text, size));
}

Layout build_layout(const text::MathFonts& context, std::string_view text, float size) {
  const std::optional<MathFaces> faces =
      has_math(text) ? open_math_faces(context) : std::nullopt;
  if (!faces) return shaped_text_layout(text_face(context), *context.fallbacks, text, size);
  return build_layout(*faces, text, size);
}

Layout build_layout(const MathFaces& faces, std::string_view text, float size) {
  const text::MathFonts& context = faces.context;
  const core::FontData& body = text_face(context);
  std::vector<Layout> boxes;
  for_each_segment(text, [&](const Segment& segment) {
    if (segment.is_math) {
      boxes.push_back(Engine(faces, segment.text, size).typeset());
    } else {
      boxes.push_back(shaped_text_layout(body, *context.fallbacks, segment.text, size));
    }
  });
  if (boxes.size() == 1) return std::move(boxes.front());
  Hbuild row;
  for (Layout& box : boxes) row.append(std::move(box));
  return row.finish();
}

std::vector<std::string> math_unknown_commands(const text::MathFonts& context,
                                               std::string_view text, float size) {
  std::vector<std::string> unknown;
  const std::optional<MathFaces> faces =
      has_math(text) ? open_math_faces(context) : std::nullopt;
  if (!faces) return unknown;
  for_each_segment(text, [&](const Segment& segment) {
    if (!segment.is_math) return;
    Engine engine(*faces, segment.text, size);
    engine.typeset();
    unknown.insert(unknown.end(), engine.unknown().begin(), engine.unknown().end());
  });
  return unknown;
}

void add_layout_nodes(core::Scene& scene, Layout box, double x, double y, core::Color color) {
  const float ox = to_float(x), oy = to_float(y);
  for (Draw& draw : box.draws) {
    const core::Color ink = draw.color.value_or(color);
    if (auto* glyphs = std::get_if<GlyphDraw>(&draw.shape)) {
      core::TextNode node;
      node.runs.push_back(std::move(glyphs->run));
      node.x = ox + glyphs->dx;
      node.y = oy + glyphs->dy;
      node.color = ink;
      scene.push_node(core::Node{std::move(node)});
    } else if (auto* filled = std::get_if<FillDraw>(&draw.shape)) {
      core::PathNode node;
      node.path = std::move(filled->path);
      translate_path(node.path, ox, oy);
      node.fill = ink;
      scene.push_node(core::Node{std::move(node)});
    } else {
      auto& stroked = std::get<StrokeDraw>(draw.shape);
      core::PathNode node;
      node.path = std::move(stroked.path);
      translate_path(node.path, ox, oy);
      node.stroke = core::StrokeStyle{ink, stroked.width, std::nullopt, core::LineCap::Round,
                                      core::LineJoin::Round};
      scene.push_node(core::Node{std::move(node)});
    }
  }
}

}  // namespace kestrine::math
