// A content stream: drawing operators with the graphics state they leave behind.
//
// The stream remembers what it has set (colours, stroke parameters, opacities) through every
// q/Q, so that a run of nodes with the same paint writes its colour once. A page starts from
// the initial graphics state, which is known; a form inherits whatever state its caller is in,
// so a form's stream starts with everything unknown and sets what it uses.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "render_pdf/geometry.h"
#include "render_pdf/paint.h"

namespace kestrine::pdf {

// The resources a stream names, each an index into the document's table of its kind.
struct ResourceUse {
  std::set<uint32_t> fonts;
  std::set<uint32_t> images;
  std::set<uint32_t> forms;
  std::set<uint32_t> states;  // ExtGState dictionaries
  std::set<uint32_t> shadings;
};

enum class XObjectKind : uint8_t { Image, Form };

// One glyph as the text writer places it.
struct PlacedGlyph {
  uint16_t code;  // the glyph's code in its font
  double width;   // the glyph's advance in thousandths of an em, exactly as the font's /W says
  double x;      // where its origin goes along the baseline, in ems from the run's start
  double rise;   // how far above the baseline, in ems
  // Shown in the invisible text mode: a colour glyph keeps its text for readers to extract
  // while its paint is drawn apart.
  bool invisible = false;
};

class ContentStream {
 public:
  // `ctm` maps the stream's user space to the page's default space.
  ContentStream(const Transform& ctm, bool initial_state_known);

  const std::string& text() const { return out_; }
  const ResourceUse& resources() const { return resources_; }
  const Transform& ctm() const { return stack_.back().ctm; }

  void save();
  void restore();
  void concat(const Matrix& m);

  void append_path(const Path& path);
  // Paints the current path: fill, stroke, both or (neither) just ends it.
  void paint_path(bool fill, bool stroke, FillRule rule);
  // Intersects the clip with the current path and ends it.
  void clip(FillRule rule);

  void set_fill_color(const Rgb& color);
  void set_stroke_color(const Rgb& color);
  // Width, cap, join, miter limit and dash of `stroke`.
  void set_stroke_style(const Stroke& stroke);
  // Sets opacities through ExtGState `state` of the document, which sets the fill opacity to
  // `fill` and the stroke opacity to `stroke` where they are given.
  void set_opacity(std::optional<float> fill, std::optional<float> stroke, uint32_t state);
  // Applies ExtGState `state` of the document, one that leaves both opacities as they are.
  void apply_state(uint32_t state);
  // Whether the fill (or stroke) opacity is already `alpha`.
  bool has_fill_opacity(float alpha) const { return stack_.back().fill_alpha == alpha; }
  bool has_stroke_opacity(float alpha) const { return stack_.back().stroke_alpha == alpha; }

  void draw_xobject(XObjectKind kind, uint32_t index);
  // Paints shading `index` of the document over the whole clip.
  void paint_shading(uint32_t index);

  // Shows `glyphs` of font `font` at `size` with the baseline origin at (x, y), upright on the
  // y-down page, as the text `actual_text`.
  void show_glyphs(uint32_t font, float size, float x, float y,
                   const std::vector<PlacedGlyph>& glyphs, std::string_view actual_text);

  void begin_marked_content(std::string_view tag, uint32_t mcid);
  void end_marked_content();

 private:
  struct State {
    Transform ctm;
    bool fine = false;  // ctm enlarges: coordinates are written in full
    std::optional<Rgb> fill;
    std::optional<Rgb> stroke;
    std::optional<float> width;
    std::optional<core::LineCap> cap;
    std::optional<core::LineJoin> join;
    std::optional<float> miter_limit;
    std::optional<std::vector<float>> dash;
    std::optional<float> dash_offset;
    std::optional<float> fill_alpha;
    std::optional<float> stroke_alpha;
  };

  // A coordinate, length or translation in user space, at a precision that keeps it within
  // 1/2000 point on the page.
  void coordinate(float value);
  void operands(std::initializer_list<float> values);
  void color(const Rgb& color, const char* op);

  std::string out_;
  std::vector<State> stack_;  // back() is the current state
  ResourceUse resources_;
};

}  // namespace kestrine::pdf
