// Axis scales and colour norms share one small value type: a kind plus the symlog threshold.
// Parsing never fails (an unknown name is linear), and the forward transform maps values outside
// a scale's domain to NaN, so callers treat "unplottable" and "not finite" as one case.
#pragma once

#include <cmath>
#include <string_view>

namespace kestrine::core {

enum class ScaleKind { Linear, Log, Symlog, Logit };

struct ScaleFn {
  ScaleKind kind = ScaleKind::Linear;
  // Half-width of the linear region around zero; used by symlog only.
  double threshold = 1.0;

  // "log", "logit", "symlog" or "symlog:<threshold>"; anything else is linear, and a threshold
  // that is not a positive finite number is 1. Case-sensitive.
  static ScaleFn parse(std::string_view text);
  // Whether `text` names a scale as it stands: "linear", "log", "logit", "symlog", or
  // "symlog:<threshold>" with a positive finite threshold.
  static bool names_scale(std::string_view text);

  // The scale's forward transform f(v); NaN outside its domain. Inline: it runs once per data
  // value in the colouring and polyline loops.
  double forward(double v) const {
    switch (kind) {
      case ScaleKind::Linear:
        return v;
      case ScaleKind::Log:
        return v > 0 ? std::log10(v) : NAN;
      case ScaleKind::Symlog:
        return symlog(v);
      case ScaleKind::Logit:
        return v > 0 && v < 1 ? std::log10(v / (1 - v)) : NAN;
    }
    return v;
  }

 private:
  double symlog(double v) const;
};

}  // namespace kestrine::core
