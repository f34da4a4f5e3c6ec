#include "math/segments.h"

#include <utility>

namespace kestrine::math {

std::vector<Segment> split_segments(std::string_view label) {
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
      segments.push_back(std::move(current));
      current = Segment{next_is_math, {}};
    } else {
      current.text += c;
    }
  }
  segments.push_back(std::move(current));
  return segments;
}

}  // namespace kestrine::math
