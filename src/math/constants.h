// The MATH constants the layout reads, each with the factor of the size that stands in for it
// when the primary math face has no MATH table. Only the text-style values are read: display
// mode changes nothing but the size of large operators and where their limits go.
#pragma once

#include <hb-ot.h>

#include "math/math_font.h"

namespace kestrine::math {

enum class Constant : uint8_t {
  AxisHeight,
  DisplayOperatorMinHeight,
  SubscriptShiftDown,
  SubscriptTopMax,
  SubscriptBaselineDropMin,
  SuperscriptShiftUp,
  SuperscriptBottomMin,
  SuperscriptBaselineDropMax,
  SubSuperscriptGapMin,
  SuperscriptBottomMaxWithSubscript,
  SpaceAfterScript,
  UpperLimitGapMin,
  UpperLimitBaselineRiseMin,
  LowerLimitGapMin,
  LowerLimitBaselineDropMin,
  FractionNumeratorShiftUp,
  FractionDenominatorShiftDown,
  FractionNumeratorGapMin,
  FractionDenominatorGapMin,
  FractionRuleThickness,
  RadicalVerticalGap,
  RadicalRuleThickness,
  RadicalExtraAscender,
  RadicalKernBeforeDegree,
  RadicalKernAfterDegree,
};

// The constant in points for a list of `size` points.
float constant(const MathFont& primary, Constant name, float size);

// How far up a root's index sits, as a fraction of the root's height above the baseline.
float radical_degree_raise(const MathFont& primary);

// The size factors of one script step: `script` from text to script size, `script_script` from
// text to script-script size.
struct ScriptScales {
  float script = 0;
  float script_script = 0;
};
ScriptScales script_scales(const MathFont& primary);

}  // namespace kestrine::math
