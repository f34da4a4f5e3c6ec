/*
 * Lays out a label by splitting it at "$" into plain and math segments, shaping the plain ones
 * with the text face and its fallback chain and typesetting the math ones with Engine. The boxes
 * are joined in a row, and add_layout_nodes turns the result into scene nodes. The LayoutBudget is
 * threaded through every step and charged as segments, boxes and nodes are made. Faces are opened
 * once per call, and only for labels that contain "$".
 */
#include "math/layout.h"

#include <optional>
#include <utility>

#include "math/charge.h"
#include "math/parser.h"
#include "math/runs.h"
#include "math/segments.h"
#include "text/fallback_split.h"
#include "text/math_fontset.h"
#include "text/resolve.h"
#include "util/float_cast.h"

namespace kestrine::math {
namespace {

// A scene node made from a draw: its record in the scene's list, and a text node's list of
// its one run.
constexpr double kNodeBytes = kRecordsPerEntry * sizeof(core::Node) + sizeof(core::GlyphRun);

// One "$" anywhere is enough to treat the label as math and open the math faces.
bool has_math(std::string_view text) { return text.find('$') != std::string_view::npos; }

// Calls visit(segment) for every non-empty segment of a label with "$" in it.
template <class Visit>
void for_each_segment(std::string_view text, LayoutBudget& budget, Visit&& visit) {
  for (const Segment& segment : split_segments(text, budget)) {
    if (!segment.text.empty()) visit(segment);
  }
}

}  // namespace

text::MathFonts math_context(std::string_view selector) {
  return text::math_fonts(text::math_font(), text::body_faces(), selector);
}

Layout shaped_text_layout(const core::FontData& body, const text::FontList& fallbacks,
                          std::string_view text, float size, LayoutBudget& budget) {
  return shaped_box(text, budget,
                    [&] { return text::shape_with_fallback(body, fallbacks, text, size); });
}

Layout build_layout(const text::MathFonts& context, std::string_view text, float size,
                    LayoutBudget& budget) {
  // A label with "$" whose primary math face does not parse is also shaped as plain text
  // throughout, dollar signs included.
  const std::optional<MathFaces> faces =
      has_math(text) ? open_math_faces(context) : std::nullopt;
  if (!faces) {
    return shaped_text_layout(text_face(context), *context.fallbacks, text, size, budget);
  }
  return build_layout(*faces, text, size, budget);
}

Layout build_layout(const MathFaces& faces, std::string_view text, float size,
                    LayoutBudget& budget) {
  const text::MathFonts& context = faces.context;
  const core::FontData& body = text_face(context);
  std::vector<Layout> boxes;
  for_each_segment(text, budget, [&](const Segment& segment) {
    append_charged(boxes,
                   segment.is_math
                       ? Engine(faces, segment.text, size, budget).typeset()
                       : shaped_text_layout(body, *context.fallbacks, segment.text, size, budget),
                   budget);
  });
  // A single segment is returned as it is, without a row around it.
  if (boxes.size() == 1) return std::move(boxes.front());
  Hbuild row;
  for (Layout& box : boxes) row.append(std::move(box));
  return row.finish();
}

std::vector<std::string> math_unknown_commands(const text::MathFonts& context,
                                               std::string_view text, float size,
                                               LayoutBudget& budget) {
  std::vector<std::string> unknown;
  // Without "$", or without a parsable primary face, there are no math segments, and the list is
  // empty.
  const std::optional<MathFaces> faces =
      has_math(text) ? open_math_faces(context) : std::nullopt;
  if (!faces) return unknown;
  for_each_segment(text, budget, [&](const Segment& segment) {
    if (!segment.is_math) return;
    Engine engine(*faces, segment.text, size, budget);
    // The typeset box is discarded; the run only serves to fill engine.unknown().
    engine.typeset();
    // Each engine charged its names and a layout that is freed here, which covers the copies
    // gathered from it (and the caller's strings for them).
    unknown.insert(unknown.end(), engine.unknown().begin(), engine.unknown().end());
  });
  return unknown;
}

void add_layout_nodes(core::Scene& scene, Layout box, double x, double y, core::Color color,
                      LayoutBudget& budget) {
  // The scene nodes for every draw are charged up front, kNodeBytes each.
  budget.charge(static_cast<double>(box.draws.size()) * kNodeBytes);
  // The origin is rounded to float once, so every draw of the box is offset by the same value.
  const float ox = to_float(x), oy = to_float(y);
  for (Draw& draw : box.draws) {
    // A draw's own colour overrides the colour passed in.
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
      // Path coordinates are shifted themselves, while glyph draws carry the offset in the node's
      // x and y.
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
