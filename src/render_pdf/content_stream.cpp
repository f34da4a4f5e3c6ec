#include "render_pdf/content_stream.h"

#include <array>
#include <cmath>

#include "render_pdf/syntax.h"
#include "util/errors.h"
#include "util/float_cast.h"

namespace kestrine::pdf {
namespace {

using Kind = core::PathElement::Kind;

// Three decimals keep a colour byte exact through a reader's rounding (an error of at most
// 0.0005 x 255 < 0.5).
constexpr int kColorDecimals = 3;
// Page coordinates to 1/1000 point: far below what any device resolves.
constexpr int kCoordinateDecimals = 3;
constexpr int kMiterDecimals = 3;
// Glyph adjustments are in thousandths of an em; two more decimals place a glyph within 1e-5
// em, and the pen is tracked through the rounded values, so errors do not add up along a run.
constexpr int kAdjustmentDecimals = 2;
constexpr double kAdjustmentUnits = 100;  // 10^kAdjustmentDecimals

// The text of c / 255 for every byte, made once.
const std::array<std::string, 256>& color_components() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> texts;
    for (int c = 0; c < 256; ++c) append_number(texts[c], c / 255.0, kColorDecimals);
    return texts;
  }();
  return table;
}

int cap_code(core::LineCap cap) {
  switch (cap) {
    case core::LineCap::Butt: return 0;
    case core::LineCap::Round: return 1;
    case core::LineCap::Square: return 2;
  }
  return 0;
}

int join_code(core::LineJoin join) {
  switch (join) {
    case core::LineJoin::Miter: return 0;
    case core::LineJoin::Round: return 1;
    case core::LineJoin::Bevel: return 2;
  }
  return 0;
}

}  // namespace

ContentStream::ContentStream(const Transform& ctm, bool initial_state_known) {
  State state;
  state.ctm = ctm;
  state.fine = ctm.stretch() > 1;
  if (initial_state_known) {
    state.fill = Rgb{};
    state.stroke = Rgb{};
    state.width = 1;
    state.cap = core::LineCap::Butt;
    state.join = core::LineJoin::Miter;
    state.miter_limit = 10;
    state.dash = std::vector<float>{};
    state.dash_offset = 0;
    state.fill_alpha = 1;
    state.stroke_alpha = 1;
  }
  stack_.push_back(std::move(state));
}

void ContentStream::coordinate(float value) {
  // Where the user space enlarges, three decimals could fall short of the page's precision:
  // the shortest exact form of the float is written instead.
  if (stack_.back().fine) {
    append_float(out_, value);
  } else {
    append_number(out_, value, kCoordinateDecimals);
  }
  out_ += ' ';
}

void ContentStream::operands(std::initializer_list<float> values) {
  for (float v : values) coordinate(v);
}

void ContentStream::save() {
  stack_.push_back(stack_.back());
  out_ += "q\n";
}

void ContentStream::restore() {
  if (stack_.size() < 2) throw Panic("PDF content restores more states than it saved");
  stack_.pop_back();
  out_ += "Q\n";
}

void ContentStream::concat(const Matrix& m) {
  for (float v : {m.a, m.b, m.c, m.d}) {
    append_float(out_, v);
    out_ += ' ';
  }
  operands({m.e, m.f});
  out_ += "cm\n";
  State& state = stack_.back();
  state.ctm = state.ctm.then_after(m);
  state.fine = state.ctm.stretch() > 1;
}

void ContentStream::append_path(const Path& path) {
  float start_x = 0, start_y = 0;  // the subpath's start
  float x = 0, y = 0;              // the current point
  bool drawing = false;            // a subpath is open for segments
  for (const Path::Element& e : path.elements()) {
    if (e.kind == Kind::MoveTo) {
      operands({e.x[0], e.y[0]});
      out_ += "m\n";
      start_x = x = e.x[0];
      start_y = y = e.y[0];
      drawing = true;
      continue;
    }
    if (e.kind == Kind::Close) {
      if (drawing) out_ += "h\n";
      x = start_x, y = start_y;
      drawing = false;
      continue;
    }
    // A segment needs a current point: after a close it starts again from the closed
    // subpath's start, at the very beginning from the origin.
    if (!drawing) {
      operands({start_x, start_y});
      out_ += "m\n";
      drawing = true;
    }
    switch (e.kind) {
      case Kind::LineTo:
        operands({e.x[0], e.y[0]});
        out_ += "l\n";
        break;
      case Kind::QuadTo: {
        // PDF has cubic curves only; a quadratic is the cubic with its controls two thirds of
        // the way from each end to the quadratic's control point.
        const double qx = e.x[0], qy = e.y[0], ex = e.x[1], ey = e.y[1];
        operands({to_float(x + 2.0 / 3.0 * (qx - x)), to_float(y + 2.0 / 3.0 * (qy - y)),
                  to_float(ex + 2.0 / 3.0 * (qx - ex)), to_float(ey + 2.0 / 3.0 * (qy - ey)),
                  e.x[1], e.y[1]});
        out_ += "c\n";
        break;
      }
      case Kind::CubicTo:
        operands({e.x[0], e.y[0], e.x[1], e.y[1], e.x[2], e.y[2]});
        out_ += "c\n";
        break;
      default:
        break;
    }
    const int last = core::PathElement::points_of(e.kind) - 1;
    x = e.x[last], y = e.y[last];
  }
}

void ContentStream::paint_path(bool fill, bool stroke, FillRule rule) {
  const bool even_odd = rule == FillRule::EvenOdd;
  if (fill && stroke) {
    out_ += even_odd ? "B*\n" : "B\n";
  } else if (fill) {
    out_ += even_odd ? "f*\n" : "f\n";
  } else if (stroke) {
    out_ += "S\n";
  } else {
    out_ += "n\n";
  }
}

void ContentStream::clip(FillRule rule) { out_ += rule == FillRule::EvenOdd ? "W* n\n" : "W n\n"; }

void ContentStream::color(const Rgb& c, const char* op) {
  const auto& text = color_components();
  out_ += text[c.r];
  out_ += ' ';
  out_ += text[c.g];
  out_ += ' ';
  out_ += text[c.b];
  out_ += op;
}

void ContentStream::set_fill_color(const Rgb& c) {
  State& state = stack_.back();
  if (state.fill == c) return;
  color(c, " rg\n");
  state.fill = c;
}

void ContentStream::set_stroke_color(const Rgb& c) {
  State& state = stack_.back();
  if (state.stroke == c) return;
  color(c, " RG\n");
  state.stroke = c;
}

void ContentStream::set_stroke_style(const Stroke& s) {
  State& state = stack_.back();
  if (state.width != s.width) {
    coordinate(s.width);
    out_ += "w\n";
    state.width = s.width;
  }
  if (state.cap != s.cap) {
    out_ += std::to_string(cap_code(s.cap));
    out_ += " J\n";
    state.cap = s.cap;
  }
  if (state.join != s.join) {
    out_ += std::to_string(join_code(s.join));
    out_ += " j\n";
    state.join = s.join;
  }
  if (state.miter_limit != s.miter_limit) {
    append_number(out_, s.miter_limit, kMiterDecimals);
    out_ += " M\n";
    state.miter_limit = s.miter_limit;
  }
  if (state.dash != s.dash || state.dash_offset != s.dash_offset) {
    out_ += '[';
    for (float length : s.dash) coordinate(length);
    out_ += "] ";
    coordinate(s.dash_offset);
    out_ += "d\n";
    state.dash = s.dash;
    state.dash_offset = s.dash_offset;
  }
}

void ContentStream::set_opacity(std::optional<float> fill, std::optional<float> stroke,
                                uint32_t state_index) {
  apply_state(state_index);
  State& state = stack_.back();
  if (fill) state.fill_alpha = fill;
  if (stroke) state.stroke_alpha = stroke;
}

void ContentStream::apply_state(uint32_t state) {
  out_ += "/G";
  out_ += std::to_string(state);
  out_ += " gs\n";
  resources_.states.insert(state);
}

void ContentStream::paint_shading(uint32_t index) {
  out_ += "/S";
  out_ += std::to_string(index);
  out_ += " sh\n";
  resources_.shadings.insert(index);
}

void ContentStream::draw_xobject(XObjectKind kind, uint32_t index) {
  out_ += kind == XObjectKind::Image ? "/I" : "/X";
  out_ += std::to_string(index);
  out_ += " Do\n";
  (kind == XObjectKind::Image ? resources_.images : resources_.forms).insert(index);
}

void ContentStream::show_glyphs(uint32_t font, float size, float x, float y,
                                const std::vector<PlacedGlyph>& glyphs,
                                std::string_view actual_text) {
  resources_.fonts.insert(font);
  // The glyphs' own map gives each glyph its text, but readers that rebuild words from glyph
  // positions drop a space between two single letters ("x = 1" becomes "x=1"); the run's text
  // as actual text is taken as it stands.
  if (!actual_text.empty()) {
    out_ += "/Span <</ActualText";
    append_text_string(out_, actual_text);
    out_ += ">> BDC\n";
  }
  out_ += "BT\n/F";
  out_ += std::to_string(font);
  out_ += ' ';
  append_float(out_, size);
  // The page's y axis points down; the text matrix turns the glyphs upright again. It starts at
  // the first glyph rather than at the run's origin: extractors read a long move inside the
  // glyph array as a word space, and a run that continues a line starts far from the origin.
  const double start = glyphs.empty() ? 0 : glyphs.front().x;
  out_ += " Tf\n1 0 0 -1 ";
  operands({to_float(x + start * size), y});
  out_ += "Tm\n";
  double pen = start;  // where the reader's pen stands, in ems from the run's origin
  double rise = 0;  // the text rise in force, in ems
  bool invisible = false;  // the invisible text mode is in force
  bool in_array = false;
  bool in_hex = false;
  auto close_hex = [&] {
    if (in_hex) out_ += '>';
    in_hex = false;
  };
  auto close_array = [&] {
    close_hex();
    if (in_array) out_ += "]TJ\n";
    in_array = false;
  };
  for (const PlacedGlyph& g : glyphs) {
    if (g.rise != rise) {
      close_array();
      coordinate(to_float(g.rise * size));
      out_ += "Ts\n";
      rise = g.rise;
    }
    if (g.invisible != invisible) {
      close_array();
      out_ += g.invisible ? "3 Tr\n" : "0 Tr\n";
      invisible = g.invisible;
    }
    if (!in_array) out_ += '[';
    in_array = true;
    // A positive adjustment moves the next glyph left by that many thousandths of an em.
    const double adjustment = std::round((pen - g.x) * 1000 * kAdjustmentUnits) /
                              kAdjustmentUnits;
    if (adjustment != 0) {
      close_hex();
      append_number(out_, adjustment, kAdjustmentDecimals);
      pen -= adjustment / 1000;
    }
    if (!in_hex) out_ += '<';
    in_hex = true;
    append_hex_u16(out_, g.code);
    pen += g.width / 1000;
  }
  close_array();
  if (rise != 0) out_ += "0 Ts\n";
  if (invisible) out_ += "0 Tr\n";
  out_ += "ET\n";
  if (!actual_text.empty()) out_ += "EMC\n";
}

void ContentStream::begin_marked_content(std::string_view tag, uint32_t mcid) {
  out_ += '/';
  out_ += tag;
  out_ += " <</MCID ";
  out_ += std::to_string(mcid);
  out_ += ">> BDC\n";
}

void ContentStream::end_marked_content() { out_ += "EMC\n"; }

}  // namespace kestrine::pdf
