// A label is plain text and "$"-delimited math in turn.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "math/charge.h"

namespace kestrine::math {

struct Segment {
  bool is_math = false;
  std::string text;
};

// The segments of `label` in order, starting with a plain one (empty segments included). "\$"
// is a literal dollar sign; an unclosed "$" makes the rest math. They are charged to `budget`
// before they are stored.
std::vector<Segment> split_segments(std::string_view label, LayoutBudget& budget);

}  // namespace kestrine::math
