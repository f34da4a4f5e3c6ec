// The box model of the math typesetter: a Layout is a finished box (its drawing commands and its
// metrics), an Item is a box tagged with the atom class that decides the spacing around it.
//
// Boxes are flat: a parent never holds its children, it takes over their drawing commands moved
// to where the children sit. Finished boxes therefore nest to any depth without a tree to walk
// or free recursively, and turning a box into scene nodes is one pass over one list.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/color.h"
#include "core/path.h"
#include "core/scene.h"
#include "math/charge.h"

namespace kestrine::math {

// The glyph at one end of a box, for math kerning. Only glyphs of the primary math face carry
// kerning data; any other reference kerns by nothing.
struct GlyphRef {
  bool from_math_face = false;
  uint32_t glyph = 0;
  float size = 0;
};

// A glyph run whose glyph positions are relative to (dx, dy) from the box origin.
struct GlyphDraw {
  core::GlyphRun run;
  float dx = 0;
  float dy = 0;
};

// A filled outline, coordinates relative to the box origin.
struct FillDraw {
  core::Path path;
};

// An open polyline stroked with round caps and joins.
struct StrokeDraw {
  core::Path path;
  float width = 0;
};

// One drawing command of a box; without a colour it takes the colour of the whole label.
struct Draw {
  std::variant<GlyphDraw, FillDraw, StrokeDraw> shape;
  std::optional<core::Color> color;
};

// A box: origin on the baseline at the left edge, y downward in the draws. Lengths in points.
struct Layout {
  std::vector<Draw> draws;
  GlyphRef first_glyph;
  GlyphRef last_glyph;
  float width = 0;
  float height = 0;  // above the baseline
  float depth = 0;   // below the baseline
  float italic = 0;  // italic correction, used before a superscript
};

// TeX's atom classes, in the order of the spacing table's rows and columns.
enum class AtomClass : uint8_t { Ord, Op, Bin, Rel, Open, Close, Punct, Inner };
inline constexpr size_t kAtomClassCount = 8;

// Where the scripts of an item go.
enum class Limits : uint8_t {
  Beside = 0,     // scripts beside the nucleus
  AboveBelow = 1, // scripts above and below
  Automatic = 2,  // above and below only for an operator in display mode
};

struct Item {
  Layout layout;
  bool explicit_space = false;  // a spacing command: pure horizontal space
  Limits limits = Limits::Automatic;
  AtomClass atom_class = AtomClass::Ord;
};

// A Path moved by (dx, dy).
void translate_path(core::Path& path, double dx, double dy);
// The closed rectangle with corners (x0, y0) and (x1, y1).
core::Path rect_path(double x0, double y0, double x1, double y1);
// The drawing commands, without a colour, each charged to `budget` as it is made (charge.h).
// A stroke of `width` through `points` (open).
Draw stroke_poly(const std::vector<core::Point>& points, float width, LayoutBudget& budget);
// A filled path.
Draw fill(core::Path path, LayoutBudget& budget);
// A glyph run whose origin is (dx, dy) from the box origin.
Draw glyph_draw(core::GlyphRun run, float dx, float dy, LayoutBudget& budget);

// Every draw of `box` appended to `draws`, moved by (dx, dy).
void place(std::vector<Draw>& draws, Layout&& box, double dx, double dy);

// A horizontal list of boxes set end to end on one baseline.
struct Hbuild {
  Layout box;
  // The pen, in double precision so that a long row does not drift; each child's offset and
  // the width are rounded once, from it.
  double x = 0;
  bool started = false;

  // Places `child` at the pen on the baseline and advances the pen by its width (which may be
  // negative). The box keeps the largest height and depth (from 0), the first child's first
  // glyph, and the last child's last glyph and italic correction.
  void append(Layout&& child);
  // The box, `x` wide.
  Layout finish();
};

// NaN-aware maxima: the other operand when one is NaN, so that a NaN never hides a size.
inline float fmax3(float a, float b, float c) { return std::fmax(std::fmax(a, b), c); }

}  // namespace kestrine::math
