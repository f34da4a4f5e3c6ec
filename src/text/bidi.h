// The Unicode bidi algorithm (UAX #9) over a label: which stretches of it read right to left,
// and in which order the stretches stand on the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrine::text {

// Bytes [offset, offset + length) of a text, all at one embedding level; an odd level reads
// right to left.
struct BidiRun {
  size_t offset = 0;
  size_t length = 0;
  uint8_t level = 0;

  bool right_to_left() const { return level % 2 == 1; }
};

// How each paragraph's direction is chosen: from its first strong character (left to right when
// it has none), which is how labels are read, or given.
enum class ParagraphDirection { FirstStrong, LeftToRight, RightToLeft };

// The directional runs of `text` in display order, left to right: each paragraph's runs with
// its levels resolved and reordered (rules L1 and L2), the paragraphs one after the other. A
// text with nothing that reads right to left and no explicit direction is one run at level 0,
// found without running the algorithm; an empty text has no runs.
std::vector<BidiRun> bidi_runs(std::string_view text,
                               ParagraphDirection direction = ParagraphDirection::FirstStrong);

}  // namespace kestrine::text
