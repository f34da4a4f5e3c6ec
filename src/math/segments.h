// A label is plain text and "$"-delimited math in turn.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrine::math {

struct Segment {
  bool is_math = false;
  std::string text;
};

// The segments of `label` in order, starting with a plain one (empty segments included). "\$"
// is a literal dollar sign; an unclosed "$" makes the rest math.
std::vector<Segment> split_segments(std::string_view label);

}  // namespace kestrine::math
