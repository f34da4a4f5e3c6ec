// The style of a body face: one of exactly four.
#pragma once

#include <compare>

namespace kestrine::text {

struct FaceStyle {
  bool bold = false;
  bool italic = false;

  auto operator<=>(const FaceStyle&) const = default;
};

inline constexpr FaceStyle kRegular{false, false};
inline constexpr FaceStyle kBold{true, false};
inline constexpr FaceStyle kItalic{false, true};
inline constexpr FaceStyle kBoldItalic{true, true};

}  // namespace kestrine::text
