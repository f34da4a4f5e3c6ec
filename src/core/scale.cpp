#include "core/scale.h"

#include <charconv>
#include <cmath>

namespace kestrine::core {
namespace {

// The slope of symlog's linear region and the value its log region starts from at |v| = t.
constexpr double kSymlogLinearGain = 1.1111111111111112;  // 10 / 9
constexpr double kLn10 = 2.302585092994046;

constexpr double kDefaultThreshold = 1.0;

// The threshold text after "symlog:". The whole text must be a decimal float (an optional leading
// "+" allowed); a text that does not parse, or a value that is not finite and positive, gives
// the default.
double parse_threshold(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (error != std::errc{} || stop != end) return kDefaultThreshold;
  if (!std::isfinite(value) || !(value > 0)) return kDefaultThreshold;
  return value;
}

}  // namespace

ScaleFn ScaleFn::parse(std::string_view text) {
  if (text == "log") return {ScaleKind::Log};
  if (text == "logit") return {ScaleKind::Logit};
  if (text == "symlog") return {ScaleKind::Symlog, kDefaultThreshold};
  size_t colon = text.find(':');
  if (colon != std::string_view::npos && text.substr(0, colon) == "symlog") {
    return {ScaleKind::Symlog, parse_threshold(text.substr(colon + 1))};
  }
  return {ScaleKind::Linear};
}

double ScaleFn::symlog(double v) const {
  if (std::isnan(v)) return v;
  double magnitude = std::fabs(v);
  if (magnitude <= threshold) return v * kSymlogLinearGain;
  return std::copysign(threshold * (std::log(magnitude / threshold) / kLn10 + kSymlogLinearGain),
                       v);
}

}  // namespace kestrine::core
