/*
 * Attaches scripts to a nucleus, either beside it or, as limits, above and below it. Shifts and
 * gaps come from the primary math font's constants at `size`; a positive shift raises a
 * superscript and lowers a subscript. kern adds the font's corner kerning between the nucleus and
 * a script, but only for glyphs taken from the math face.
 */
#include "math/scripts.h"

#include <cmath>
#include <utility>

#include "math/constants.h"

namespace kestrine::math {
namespace {

float kern(const MathFaces& faces, const GlyphRef& ref, KernCorner corner, float height) {
  // Glyphs taken from any other face have no kerning in the primary font, so they get none.
  if (!ref.from_math_face) return 0;
  return faces.primary.math_kern(ref.glyph, corner, height, ref.size);
}

// The shift of a lone subscript, or of the subscript beside a superscript (which ignores the
// subscript's own height).
float subscript_shift(const MathFaces& faces, const Layout& nucleus, float size) {
  const MathFont& f = faces.primary;
  return std::fmax(constant(f, Constant::SubscriptShiftDown, size),
                   nucleus.depth + constant(f, Constant::SubscriptBaselineDropMin, size));
}

float superscript_shift(const MathFaces& faces, const Layout& nucleus, const Layout& sup,
                        float size) {
  const MathFont& f = faces.primary;
  return fmax3(constant(f, Constant::SuperscriptShiftUp, size),
               nucleus.height - constant(f, Constant::SuperscriptBaselineDropMax, size),
               sup.depth + constant(f, Constant::SuperscriptBottomMin, size));
}

// Where a superscript raised by `shift` starts: after the italic correction, kerned.
float superscript_x(const MathFaces& faces, const Layout& nucleus, const Layout& sup,
                    float shift) {
  return nucleus.width + nucleus.italic +
         kern(faces, nucleus.last_glyph, KernCorner::TopRight, shift) +
         kern(faces, sup.first_glyph, KernCorner::BottomLeft, shift);
}

// Where a subscript lowered by `shift` starts: no italic correction, kerned.
float subscript_x(const MathFaces& faces, const Layout& nucleus, const Layout& sub,
                  float shift) {
  return nucleus.width + kern(faces, nucleus.last_glyph, KernCorner::BottomRight, -shift) +
         kern(faces, sub.first_glyph, KernCorner::TopLeft, -shift);
}

}  // namespace

Layout attach_scripts(const MathFaces& faces, Layout nucleus, std::optional<Layout> sup,
                      std::optional<Layout> sub, float size) {
  const MathFont& f = faces.primary;
  const Layout& n = nucleus;
  // The extents start at no less than 0, so a nucleus with negative extent still gets a box
  // reaching the baseline.
  float height = std::fmax(n.height, 0.0f);
  float depth = std::fmax(n.depth, 0.0f);
  float width = n.width;
  float sup_shift = 0, sub_shift = 0, xp = 0, xb = 0;
  if (sup && sub) {
    sub_shift = subscript_shift(faces, n, size);
    sup_shift = superscript_shift(faces, n, *sup, size);
    const float gap_min = constant(f, Constant::SubSuperscriptGapMin, size);
    // The gap between the superscript's bottom and the subscript's top: with sup_shift 4, sup
    // depth 0.5, sub height 3 and sub_shift 2, it is 3.5 - 1 = 2.5.
    const float gap = (sup_shift - sup->depth) - (sub->height - sub_shift);
    if (gap < gap_min) {
      // With a minimum of 3, the subscript moves down by 0.5; if the superscript's bottom sits
      // below SuperscriptBottomMaxWithSubscript, both move up by that amount, which keeps the gap.
      sub_shift += gap_min - gap;
      const float d = constant(f, Constant::SuperscriptBottomMaxWithSubscript, size) -
                      (sup_shift - sup->depth);
      if (d > 0) {
        sup_shift += d;
        sub_shift -= d;
      }
    }
  } else if (sub) {
    // A lone subscript also drops until its top is no higher than SubscriptTopMax.
    sub_shift = std::fmax(subscript_shift(faces, n, size),
                          sub->height - constant(f, Constant::SubscriptTopMax, size));
  } else if (sup) {
    sup_shift = superscript_shift(faces, n, *sup, size);
  }
  if (sup) {
    // The superscript starts past the italic correction and the subscript does not, so the
    // subscript tucks under a slanted nucleus.
    xp = superscript_x(faces, n, *sup, sup_shift);
    height = std::fmax(height, sup_shift + sup->height);
    width = xp + sup->width;
  }
  if (sub) {
    xb = subscript_x(faces, n, *sub, sub_shift);
    depth = std::fmax(depth, sub_shift + sub->depth);
    // With both scripts, the box reaches to whichever script ends farther right.
    width = sup ? std::fmax(width, xb + sub->width) : xb + sub->width;
  }
  // The space after scripts is added only when there is a script.
  if (sup || sub) width += constant(f, Constant::SpaceAfterScript, size);

  Layout box;
  // The edge glyphs and the italic correction stay the nucleus's, even though scripts now follow
  // it.
  box.first_glyph = n.first_glyph;
  box.last_glyph = n.last_glyph;
  box.italic = n.italic;
  box.width = width;
  box.height = height;
  box.depth = depth;
  place(box.draws, std::move(nucleus), 0, 0);
  // The y axis grows downward, so the superscript is placed at -sup_shift and the subscript at
  // +sub_shift.
  if (sup) place(box.draws, std::move(*sup), xp, -sup_shift);
  if (sub) place(box.draws, std::move(*sub), xb, sub_shift);
  return box;
}

Layout attach_limits(const MathFaces& faces, Layout nucleus, std::optional<Layout> sup,
                     std::optional<Layout> sub, float size) {
  const MathFont& f = faces.primary;
  // The widest of the three parts sets the width, and each part is centred in it.
  const float w = fmax3(nucleus.width, sup ? sup->width : 0.0f, sub ? sub->width : 0.0f);
  Layout box;
  box.width = w;
  box.height = nucleus.height;
  box.depth = nucleus.depth;
  float sup_shift = 0, sub_shift = 0;
  if (sup) {
    sup_shift =
        std::fmax(nucleus.height + constant(f, Constant::UpperLimitGapMin, size) + sup->depth,
                  nucleus.height + constant(f, Constant::UpperLimitBaselineRiseMin, size));
    box.height = std::fmax(nucleus.height, sup_shift + sup->height);
  }
  if (sub) {
    sub_shift =
        std::fmax(nucleus.depth + constant(f, Constant::LowerLimitGapMin, size) + sub->height,
                  nucleus.depth + constant(f, Constant::LowerLimitBaselineDropMin, size));
    box.depth = std::fmax(nucleus.depth, sub_shift + sub->depth);
  }
  const float nucleus_x = (w - nucleus.width) / 2;
  place(box.draws, std::move(nucleus), nucleus_x, 0);
  if (sup) {
    const float x = (w - sup->width) / 2;
    place(box.draws, std::move(*sup), x, -sup_shift);
  }
  if (sub) {
    const float x = (w - sub->width) / 2;
    place(box.draws, std::move(*sub), x, sub_shift);
  }
  return box;
}

}  // namespace kestrine::math
