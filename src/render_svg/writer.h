// The SVG writer: a scene as one self-contained SVG 1.1 document.
//
// Why it is built this way. The document is text appended in one depth-first pass over the
// scene, with no document tree in between: a figure of a hundred thousand markers costs one
// short line per marker and nothing else. Two buffers grow side by side, the drawing and the
// definitions it refers to (clip paths, marker shapes), because a definition is only known
// when its node is reached but must be written before the drawing. Fonts are gathered by a
// first, cheap walk, so the style sheet with every font file is complete before any text is
// written. Text stays text: each glyph run is a <text> element placed glyph by glyph in its
// embedded font, so it can be selected, searched and edited. Colour glyphs are drawn as
// pictures defined once each (render_svg/color_glyph.h), their characters kept invisible in
// the text (render_svg/color_text.h). All user text passes through the XML escaping of
// util/xml_text.h, so no label can break the document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/scene.h"
#include "render_svg/color_glyph_table.h"
#include "render_svg/fonts.h"

namespace kestrine::svg {

// The state of one export; it lives for one call.
class SvgWriter {
 public:
  SvgWriter(const FontTable& fonts, double dpi) : fonts_(fonts), dpi_(dpi) {}

  // Appends `node` (for a group, its whole subtree) to the drawing, and the definitions it
  // needs to the definitions. Throws Panic on a tree nested deeper than a scene allows.
  void render_node(const core::Node& node);

  const std::string& body() const { return body_; }
  const std::string& defs() const { return defs_; }

 private:
  void write(const core::PathNode& node);
  void write(const core::TextNode& node);
  void write(const core::ImageNode& node);
  void write(const core::MarkersNode& node);
  void write(const core::Group& group);
  // The pictures of the colour glyphs of `run` (`paints`: a definition id per glyph, or
  // null) and the shapes of the other glyphs of their clusters (`hidden`: see color_text.h).
  void write_color_glyphs(const core::TextNode& node, const core::GlyphRun& run,
                          const text::OpenedFace& face,
                          const std::vector<const std::string*>& paints,
                          const std::vector<bool>& hidden);

  std::string body_;
  std::string defs_;
  const FontTable& fonts_;
  ColorGlyphTable color_glyphs_;
  uint64_t next_clip_ = 0;
  uint64_t next_marker_ = 0;
  double dpi_;
  // The product of the enclosing groups' transforms; it only sizes embedded images.
  core::Affine transform_ = core::kIdentity;
  size_t depth_ = 0;
};

// The whole document of `scene`; `dpi` sizes the embedded images only. Groups still open are
// not written.
std::string scene_to_svg(const core::Scene& scene, double dpi);

}  // namespace kestrine::svg
