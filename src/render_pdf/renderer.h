// Scenes as one-page PDF documents: every node drawn through the document builder, glyph runs as
// real text in subsetted fonts, and optionally the whole figure tagged as one Figure with
// alternate text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/font_files.h"
#include "core/scene.h"
#include "render_pdf/color_glyph.h"
#include "render_pdf/document.h"
#include "render_pdf/geometry.h"
#include "render_pdf/paint.h"
#include "render_pdf/surface.h"

namespace kestrine::pdf {

// The builder's form of a scene path, or nothing when it cannot be drawn (fewer than two points,
// or a coordinate that is not finite as a 32-bit float).
std::optional<Path> to_pdf_path(const core::Path& path);

// The builder's form of a stroke: its colour, width, cap, join and opacity, a miter limit of 10,
// and its dash pattern from offset 0.
Stroke to_pdf_stroke(const core::StrokeStyle& style);

// The state of one export: the fonts and colour glyphs made so far, the transform of the
// enclosing groups (which sizes embedded images) and the resolution images are embedded at.
class PdfRenderer {
 public:
  PdfRenderer(Document& document, double dpi)
      : document_(document), color_glyphs_(document), dpi_(dpi) {}

  // Draws `node` (a group with everything inside it) on `surface`.
  void render_node(Surface& surface, const core::Node& node);

 private:
  void render_path(Surface& surface, const core::PathNode& node);
  void render_text(Surface& surface, const core::TextNode& node);
  void render_image(Surface& surface, const core::ImageNode& node);
  void render_markers(Surface& surface, const core::MarkersNode& node);
  void render_group(Surface& surface, const core::Group& group);
  // The document's font for the face of `font`, made on first use.
  uint32_t font_for(const core::FontData& font);

  Document& document_;
  ColorGlyphForms color_glyphs_;
  // Runs whose buffers hold the same file (by content) and the same face share one font.
  core::FontFiles font_files_;
  std::map<std::pair<size_t, uint32_t>, uint32_t> fonts_;  // (file number, face index) -> font
  core::Affine transform_ = core::kIdentity;
  double dpi_;
  size_t depth_ = 0;  // groups entered on the way to the current node
};

// Draws `scene` as the page of `document`; with `alt`, the drawing is one marked-content
// sequence that the structure tree's only element, a Figure with that alternate text, holds.
// Throws ValueError when the page size is not positive and finite.
void render_into(Document& document, const core::Scene& scene,
                 const std::optional<std::string>& alt, double dpi);

// The PDF file of `scene`. A tagged document gets alternate text (`alt`, or "figure"), the title
// when there is one, the producer and the language; an untagged one gets none of these.
// Throws ValueError for a page that is not positive and finite or a file that cannot be written.
std::string scene_to_pdf(const core::Scene& scene, bool tagged,
                         const std::optional<std::string>& title,
                         const std::optional<std::string>& alt, double dpi);

}  // namespace kestrine::pdf
