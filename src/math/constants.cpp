/*
 * Supplies the MATH-table constants the layout reads, each scaled to a size, along with the
 * percentage values that are not sizes. kConstants pairs each Constant with its HarfBuzz tag and a
 * fallback factor, and constant indexes it by the enum's value, which a compile-time check keeps
 * correct. Faces without a MATH table get the fallback times the size, and percentages fall back
 * to fixed factors.
 */
#include "math/constants.h"

#include <array>

namespace kestrine::math {
namespace {

struct ConstantEntry {
  Constant name;
  hb_ot_math_constant_t tag;
  float fallback;  // times the size, for a face without a MATH table
};

// In the order of Constant, which the lookup checks once.
constexpr std::array<ConstantEntry, 25> kConstants{{
    {Constant::AxisHeight, HB_OT_MATH_CONSTANT_AXIS_HEIGHT, 0.25f},
    {Constant::DisplayOperatorMinHeight, HB_OT_MATH_CONSTANT_DISPLAY_OPERATOR_MIN_HEIGHT, 1.4f},
    {Constant::SubscriptShiftDown, HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN, 0.15f},
    {Constant::SubscriptTopMax, HB_OT_MATH_CONSTANT_SUBSCRIPT_TOP_MAX, 0.4f},
    {Constant::SubscriptBaselineDropMin, HB_OT_MATH_CONSTANT_SUBSCRIPT_BASELINE_DROP_MIN, 0.05f},
    {Constant::SuperscriptShiftUp, HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP, 0.45f},
    {Constant::SuperscriptBottomMin, HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MIN, 0.125f},
    {Constant::SuperscriptBaselineDropMax, HB_OT_MATH_CONSTANT_SUPERSCRIPT_BASELINE_DROP_MAX,
     0.3f},
    {Constant::SubSuperscriptGapMin, HB_OT_MATH_CONSTANT_SUB_SUPERSCRIPT_GAP_MIN, 0.2f},
    {Constant::SuperscriptBottomMaxWithSubscript,
     HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MAX_WITH_SUBSCRIPT, 0.35f},
    {Constant::SpaceAfterScript, HB_OT_MATH_CONSTANT_SPACE_AFTER_SCRIPT, 0.04f},
    {Constant::UpperLimitGapMin, HB_OT_MATH_CONSTANT_UPPER_LIMIT_GAP_MIN, 0.1f},
    {Constant::UpperLimitBaselineRiseMin, HB_OT_MATH_CONSTANT_UPPER_LIMIT_BASELINE_RISE_MIN,
     0.15f},
    {Constant::LowerLimitGapMin, HB_OT_MATH_CONSTANT_LOWER_LIMIT_GAP_MIN, 0.1f},
    {Constant::LowerLimitBaselineDropMin, HB_OT_MATH_CONSTANT_LOWER_LIMIT_BASELINE_DROP_MIN,
     0.3f},
    {Constant::FractionNumeratorShiftUp, HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_SHIFT_UP, 0.4f},
    {Constant::FractionDenominatorShiftDown,
     HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_SHIFT_DOWN, 0.4f},
    {Constant::FractionNumeratorGapMin, HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_GAP_MIN, 0.04f},
    {Constant::FractionDenominatorGapMin, HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_GAP_MIN,
     0.04f},
    {Constant::FractionRuleThickness, HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS, 0.04f},
    {Constant::RadicalVerticalGap, HB_OT_MATH_CONSTANT_RADICAL_VERTICAL_GAP, 0.05f},
    {Constant::RadicalRuleThickness, HB_OT_MATH_CONSTANT_RADICAL_RULE_THICKNESS, 0.04f},
    {Constant::RadicalExtraAscender, HB_OT_MATH_CONSTANT_RADICAL_EXTRA_ASCENDER, 0.04f},
    {Constant::RadicalKernBeforeDegree, HB_OT_MATH_CONSTANT_RADICAL_KERN_BEFORE_DEGREE, 0.05f},
    {Constant::RadicalKernAfterDegree, HB_OT_MATH_CONSTANT_RADICAL_KERN_AFTER_DEGREE, -0.1f},
}};

// Checks that entry k names Constant k, so that constant can index by the enum value instead of
// searching; an entry left out shifts the ones after it and fails here.
constexpr bool in_enum_order() {
  for (size_t k = 0; k < kConstants.size(); ++k) {
    if (static_cast<size_t>(kConstants[k].name) != k) return false;
  }
  return true;
}
static_assert(in_enum_order(), "kConstants must follow the order of Constant");

// Defaults for faces without a MATH table, or with a percentage that is not positive.
constexpr float kScriptScale = 0.7f;
constexpr float kScriptScriptScale = 0.5f;
constexpr float kRadicalDegreeRaise = 0.6f;

float scale_or(const MathFont& primary, hb_ot_math_constant_t tag, float fallback) {
  // Percentages are read with a size of 0 and divided by 100, so 70 gives 0.7; zero or a negative
  // value gives the fallback.
  const float percent = primary.constant(tag, 0);
  return percent > 0 ? percent / 100 : fallback;
}

}  // namespace

float constant(const MathFont& primary, Constant name, float size) {
  // Indexing by the enum value is correct only because in_enum_order holds.
  const ConstantEntry& entry = kConstants[static_cast<size_t>(name)];
  // Without a MATH table, AxisHeight at size 12 is 0.25 * 12 = 3 points.
  if (!primary.has_math_table()) return entry.fallback * size;
  const float value = primary.constant(entry.tag, size);
  // An operator no taller than its text size would not be enlarged at all in display mode.
  if (name == Constant::DisplayOperatorMinHeight && !(value > 0)) return entry.fallback * size;
  return value;
}

float radical_degree_raise(const MathFont& primary) {
  // Without a table, 0.6 of the root's height; with one, the face's percentage over 100. Unlike
  // scale_or, no fallback applies when that value is not positive.
  if (!primary.has_math_table()) return kRadicalDegreeRaise;
  return primary.constant(HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT, 0) / 100;
}

ScriptScales script_scales(const MathFont& primary) {
  // The two factors fall back independently, so a face can supply one percentage and not the
  // other.
  return {scale_or(primary, HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN, kScriptScale),
          scale_or(primary, HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN,
                   kScriptScriptScale)};
}

}  // namespace kestrine::math
