#include "core/scale.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace kestrine::core {
namespace {

// The slope of symlog's linear region and the value its log region starts from at |v| = t.
constexpr double kSymlogLinearGain = 1.1111111111111112;  // 10 / 9
constexpr double kLn10 = 2.302585092994046;

constexpr double kDefaultThreshold = 1.0;

// The threshold text after "symlog:": the whole text a decimal float (an optional leading "+"
// allowed) whose value is finite and positive, or nothing.
std::optional<double> find_threshold(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (error != std::errc{} || stop != end) return std::nullopt;
  if (!std::isfinite(value) || !(value > 0)) return std::nullopt;
  return value;
}

// The text after "symlog:" in a scale name, or nothing when the name is not of that form.
std::optional<std::string_view> threshold_text(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.substr(0, colon) != "symlog") return std::nullopt;
  return text.substr(colon + 1);
}

}  // namespace

ScaleFn ScaleFn::parse(std::string_view text) {
  if (text == "log") return {ScaleKind::Log};
  if (text == "logit") return {ScaleKind::Logit};
  if (text == "symlog") return {ScaleKind::Symlog, kDefaultThreshold};
  if (const auto threshold = threshold_text(text)) {
    return {ScaleKind::Symlog, find_threshold(*threshold).value_or(kDefaultThreshold)};
  }
  return {ScaleKind::Linear};
}

bool ScaleFn::names_scale(std::string_view text) {
  if (text == "linear" || text == "log" || text == "logit" || text == "symlog") return true;
  const auto threshold = threshold_text(text);
  return threshold && find_threshold(*threshold);
}

double ScaleFn::symlog(double v) const {
  if (std::isnan(v)) return v;
  double magnitude = std::fabs(v);
  if (magnitude <= threshold) return v * kSymlogLinearGain;
  return std::copysign(threshold * (std::log(magnitude / threshold) / kLn10 + kSymlogLinearGain),
                       v);
}

}  // namespace kestrine::core
