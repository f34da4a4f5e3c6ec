#include "math/segments.h"

#include <utility>

#include "math/charge.h"

namespace kestrine::math {
namespace {

// A segment's text grows a character at a time, so it may hold up to twice its length.
constexpr double kTextBytesPerByte = 2;

}  // namespace

std::vector<Segment> split_segments(std::string_view label, LayoutBudget& budget) {
  budget.charge(static_cast<double>(label.size()) * kTextBytesPerByte);
  std::vector<Segment> segments;
  Segment current;
  // Byte by byte: "\" and "$" are ASCII and never part of a longer UTF-8 character.
  for (size_t k = 0; k < label.size(); ++k) {
    const char c = label[k];
    if (c == '\\' && k + 1 < label.size() && label[k + 1] == '$') {
      current.text += '$';
      ++k;
    } else if (c == '$') {
      const bool next_is_math = !current.is_math;
      append_charged(segments, std::move(current), budget);
      current = Segment{next_is_math, {}};
    } else {
      current.text += c;
    }
  }
  append_charged(segments, std::move(current), budget);
  return segments;
}

}  // namespace kestrine::math
