// Tick location.
//
// Ticks sit on the multiples k x step of a "nice" step (1, 2, 2.5 or 5 times a power of ten)
// chosen so that the range holds no more than the target count. Three details keep the output
// stable for the plotting layer:
// - the limits are widened by a billionth of a step before the multiples are counted, so a
//   limit that misses a multiple only by rounding noise (0.30000000000000004) keeps its tick;
// - each product k x step is snapped to 12 significant digits, so 3 x 0.05 comes back as the
//   double nearest 0.15 and prints cleanly wherever the caller formats it again;
// - all labels share one number of decimals, the fewest that show the step, and are written
//   from the binary value with exact rounding, ties to even.
// k runs as an integer offset from the first multiple: a floating-point counter stops
// advancing beyond 2^53 and would never reach the last multiple of a far-off range.
#include "layout/ticks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "util/alloc_guard.h"
#include "util/errors.h"
#include "util/number_format.h"

namespace kestrine::layout {
namespace {

// Targets below three ticks all mean two: the two ends of the axis.
constexpr uint64_t kFewestTargetTicks = 3;
constexpr uint64_t kTwoTicks = 2;
// Lets a span that is a whole number of steps up to float noise still take the smaller step.
constexpr double kStepSlack = 1e-9;
// A limit this fraction of a step outside a multiple still receives the tick at that multiple.
constexpr double kLimitTolerance = 1e-9;
// Tick values keep 12 significant digits: enough for any axis, few enough to shed the error of
// the product k x step.
constexpr int kSnapDigits = 12;
// A step scaled by 10^z reads as a whole number when it is at least about one and within this
// relative distance of an integer.
constexpr double kWholeFloor = 0.999999999;
constexpr double kWholeTolerance = 1e-6;
// A double has at most 17 significant decimal digits, so more decimals never show more.
constexpr int kMaxDecimals = 17;

// Powers of ten beyond these are infinite or zero as doubles.
constexpr int kMinTenPower = -400;
constexpr int kMaxTenPower = 400;

// 10^k correctly rounded. The platform's pow is off by one unit in the last place at a few
// exponents (10^23 among them), which would move ticks and labels; parsing "1e<k>" is exact.
double power_of_ten(double k) {
  static const std::array<double, kMaxTenPower - kMinTenPower + 1> table = [] {
    std::array<double, kMaxTenPower - kMinTenPower + 1> powers{};
    for (int e = kMinTenPower; e <= kMaxTenPower; ++e) {
      powers[e - kMinTenPower] = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    }
    return powers;
  }();
  if (std::isnan(k)) return NAN;
  if (k < kMinTenPower) return 0.0;
  if (k > kMaxTenPower) return INFINITY;
  return table[static_cast<size_t>(static_cast<int>(k) - kMinTenPower)];
}

// 1, 2, 2.5 or 5 times a power of ten, or the next power, so that span / step stays within
// target - 1 intervals.
double nice_step(double span, uint64_t target) {
  if (span == 0 || !std::isfinite(span)) return 1.0;
  const double decade = power_of_ten(std::floor(std::log10(span / static_cast<double>(target))));
  const double most_intervals = static_cast<double>(target - 1) + kStepSlack;
  for (double factor : {1.0, 2.0, 2.5, 5.0}) {
    const double step = factor * decade;
    if (span / step <= most_intervals) return step;
  }
  return 10.0 * decade;
}

// The fewest decimals that show `step` as a whole number of units of the last place.
int label_decimals(double step) {
  if (step == 0 || !std::isfinite(step)) return 0;
  for (int z = 0; z <= kMaxDecimals; ++z) {
    const double t = power_of_ten(z) * std::fabs(step);
    if (t >= kWholeFloor && std::fabs(t - std::round(t)) < kWholeTolerance * t) return z;
  }
  return kMaxDecimals;
}

// `value` rounded to kSnapDigits significant digits; zero always as +0.0.
double snapped(double value) {
  if (value == 0) return 0.0;
  if (!std::isfinite(value)) return value;
  const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  const double scale = power_of_ten(kSnapDigits - 1 - exponent);
  // Values below about 1e-296 would need a scale beyond the largest double; they stay as they are.
  if (std::isfinite(scale) && scale != 0) return std::round(value * scale) / scale;
  return value;
}

// A label such as "-0.00" that names zero with a sign.
bool reads_negative_zero(const std::string& text) {
  return text.size() >= 2 && text[0] == '-' && text[1] == '0' &&
         text.find_first_not_of("0.", 1) == std::string::npos;
}

std::string tick_label(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string text = fixed_decimals(value == 0 ? 0.0 : value, decimals);
  if (reads_negative_zero(text)) text.erase(0, 1);
  return text;
}

// Every label is at most as long as the label of the limit with the larger magnitude, and each
// tick holds its label's characters twice: in its Tick and in the caller's copy.
void check_ticks_fit(double count, size_t label_chars, double caller_bytes_per_tick) {
  const double tick_bytes = sizeof(Tick) + caller_bytes_per_tick + 2.0 * label_chars;
  check_available({"nice_ticks", shortest_decimal(count) + " ticks", "reduce max_ticks"},
                  count * tick_bytes);
}

}  // namespace

std::vector<Tick> nice_ticks(double vmin, double vmax, uint64_t max_ticks,
                             double caller_bytes_per_tick) {
  const uint64_t target = max_ticks >= kFewestTargetTicks ? max_ticks : kTwoTicks;
  const double lo = (vmin > vmax || std::isnan(vmin) || std::isnan(vmax)) ? vmax : vmin;
  const double hi = vmax >= vmin ? vmax : vmin;
  // fmax and fmin skip a NaN operand, so a half-known range still picks its decimals.
  const int decimals = label_decimals(nice_step(std::fmax(vmin, vmax) - std::fmin(vmin, vmax), target));
  auto tick = [decimals](double value) { return Tick{value, tick_label(value, decimals)}; };

  if (!std::isfinite(lo) || !std::isfinite(hi) || vmin == vmax) return {tick(lo)};
  const double span = hi - lo;
  if (!std::isfinite(span)) {
    throw ValueError("nice_ticks: the span between the limits overflows to infinity; "
                     "narrow the limits");
  }
  const double step = nice_step(span, target);
  // A span so small that its step underflows to zero has no multiples to show, just as a
  // range that falls between two multiples: the limits stand in for the ticks.
  if (step == 0) return {tick(lo), tick(hi)};
  const double tolerance = kLimitTolerance * step;
  const double first = std::ceil((lo - tolerance) / step);
  const double last = std::floor((hi + tolerance) / step);
  if (last - first < 0) return {tick(lo), tick(hi)};

  const double count = last - first + 1;
  const size_t label_chars = std::max(tick(lo).label.size(), tick(hi).label.size());
  check_ticks_fit(count, label_chars, caller_bytes_per_tick);
  std::vector<Tick> ticks;
  ticks.reserve(static_cast<size_t>(count));
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    ticks.push_back(tick(snapped(step * (first + static_cast<double>(i)))));
  }
  return ticks;
}

}  // namespace kestrine::layout
