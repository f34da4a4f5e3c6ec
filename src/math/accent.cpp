#include "math/accent.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace kestrine::math {
namespace {

// Proportions of the size: the accent's band sits this far above the base and is this tall,
// its lines this thick (but never thinner than kMinLineWidth points, to stay visible at small
// sizes), and its width bounded so that a narrow accent neither vanishes nor sprawls.
constexpr float kGapAbove = 0.05f;
constexpr float kBandHeight = 0.16f;
constexpr float kLineWidth = 0.055f;
constexpr float kMinLineWidth = 0.7f;
constexpr float kNarrowShare = 0.9f;  // of the base's width
constexpr float kNarrowMin = 0.3f;
constexpr float kNarrowMax = 0.66f;
constexpr float kWideMin = 0.4f;
// Shape details, in accent widths (aw) or sizes.
constexpr float kTildeStep = 0.25f;     // aw
constexpr float kBreveInset = 0.22f;    // aw
constexpr float kSlantReach = 0.28f;    // aw, acute and grave
constexpr float kDotSpread = 0.26f;     // aw
constexpr float kDotHalfSide = 1.1f;    // line widths
constexpr float kHeadLength = 0.34f;    // aw, at most kHeadLengthMax sizes
constexpr float kHeadLengthMax = 0.22f;
constexpr float kHeadSpread = 0.55f;    // band heights

core::Path dot(float cx, float cy, float r) { return rect_path(cx - r, cy - r, cx + r, cy + r); }

}  // namespace

Layout make_accent(Layout base, AccentShape shape, bool wide, float size, LayoutBudget& budget) {
  const float lw = std::fmax(kLineWidth * size, kMinLineWidth);
  const float yb = -(base.height + kGapAbove * size);
  const float yt = yb - kBandHeight * size;
  const float ym = (yb + yt) / 2;
  const float cx = base.width / 2;
  const float aw = wide ? std::fmax(base.width, kWideMin * size)
                        : std::fmin(std::fmax(kNarrowShare * base.width, kNarrowMin * size),
                                    kNarrowMax * size);
  const float xl = cx - aw / 2, xr = cx + aw / 2;

  std::vector<Draw> accent;
  const auto stroke = [&](std::vector<core::Point> points) {
    accent.push_back(stroke_poly(points, lw, budget));
  };
  switch (shape) {
    case AccentShape::Hat:
      stroke({{xl, yb}, {cx, yt}, {xr, yb}});
      break;
    case AccentShape::Check:
      stroke({{xl, yt}, {cx, yb}, {xr, yt}});
      break;
    case AccentShape::Tilde:
      stroke({{xl, ym}, {xl + aw * kTildeStep, yt}, {cx, ym}, {xr - aw * kTildeStep, yb},
              {xr, ym}});
      break;
    case AccentShape::Breve:
      stroke({{xl, yt}, {xl + kBreveInset * aw, yb}, {xr - kBreveInset * aw, yb}, {xr, yt}});
      break;
    case AccentShape::Acute:
      stroke({{cx - kSlantReach * aw, yb}, {cx + kSlantReach * aw, yt}});
      break;
    case AccentShape::Grave:
      stroke({{cx - kSlantReach * aw, yt}, {cx + kSlantReach * aw, yb}});
      break;
    case AccentShape::Bar:
      stroke({{xl, yb}, {xr, yb}});
      break;
    case AccentShape::Arrow: {
      const float k = std::fmin(kHeadLength * aw, kHeadLengthMax * size);
      const float m = kHeadSpread * (kBandHeight * size);
      stroke({{xl, ym}, {xr, ym}});
      stroke({{xr - k, ym - m}, {xr, ym}, {xr - k, ym + m}});
      break;
    }
    case AccentShape::Dot:
      accent.push_back(fill(dot(cx, ym, kDotHalfSide * lw), budget));
      break;
    case AccentShape::DoubleDot:
      accent.push_back(fill(dot(cx - kDotSpread * aw, ym, kDotHalfSide * lw), budget));
      accent.push_back(fill(dot(cx + kDotSpread * aw, ym, kDotHalfSide * lw), budget));
      break;
  }

  Layout box;
  box.width = base.width;
  box.height = base.height + (kGapAbove + kBandHeight) * size;
  box.depth = base.depth;
  box.italic = base.italic;
  box.draws = std::move(base.draws);
  box.draws.insert(box.draws.end(), std::make_move_iterator(accent.begin()),
                   std::make_move_iterator(accent.end()));
  return box;
}

}  // namespace kestrine::math
