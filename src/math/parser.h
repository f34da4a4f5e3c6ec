// The math engine: TeX-like markup read in one left-to-right, recursive-descent pass.
//
// Design. Parsing and layout are interleaved: each construct becomes a finished box the moment
// it has been read (its arguments first, by recursion), so no syntax tree is ever built, and a
// box is flat (boxes.h) however deep its construct was. Atoms wait in a list only until the
// list is assembled, because the spacing and the class of a binary operator depend on both
// neighbours. Markup is untrusted, so nothing is ever rejected: every malformed input has a
// defined drawing (an unbalanced brace runs to the end of its range, unknown commands are drawn
// as their own letters and recorded, a missing \right or \end closes at the end of the range).
// Two rules keep hostile input cheap: a construct never reads beyond the range its parent gave
// it, so every character is read once per nesting level; and nesting deeper than
// kMaxNestingDepth is drawn as plain text, which bounds both the stack and the work.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "math/alphabets.h"
#include "math/boxes.h"
#include "math/commands.h"
#include "math/constants.h"
#include "math/faces.h"
#include "util/limits.h"

namespace kestrine::math {

// Scripts, fraction parts and root indices never shrink below this size in points, the
// smallest that stays legible.
inline constexpr float kMinScriptSize = 4;

// What a list is parsed under.
struct ParseParams {
  MathStyle style = MathStyle::Default;
  int level = 0;  // 0 text, 1 script, 2 script-script
  float size = 0;
  bool display = false;
};

// The parser state of one math segment.
class Engine {
 public:
  // Everything the segment's layout holds is charged to `budget` as it is made (charge.h).
  Engine(const MathFaces& faces, std::string_view segment, float size, LayoutBudget& budget);

  // The whole segment in text style at level 0, assembled.
  Layout typeset();
  // The items of [start, end) (positions in characters).
  std::vector<Item> parse_items(size_t start, size_t end, const ParseParams& params);
  // The unknown command names in the order they were parsed, one per occurrence.
  const std::vector<std::string>& unknown() const { return unknown_; }

 private:
  struct Command {
    size_t name_start;
    size_t name_end;
    size_t next;
  };
  struct Arg {
    size_t start;
    size_t end;
    size_t next;
  };
  struct Delim {
    char32_t code;
    size_t next;
  };
  struct RightScan {
    size_t end;  // of the content
    char32_t right;
    size_t next;
  };
  struct ScriptLevel {
    int level;
    float size;
  };

  Command read_command(size_t pos) const;
  Arg read_arg(size_t pos, size_t limit) const;
  Delim read_delim(size_t pos, size_t limit) const;
  RightScan read_until_right(size_t pos, size_t limit) const;
  // The "}" that closes the "{" at `open`, or nothing before `limit`.
  std::optional<size_t> matching_brace(size_t open, size_t limit) const;
  std::optional<size_t> next_close_bracket(size_t from, size_t limit);
  size_t skip_spaces(size_t pos, size_t limit) const;
  std::string utf8(size_t start, size_t end) const;
  std::u32string_view view(size_t start, size_t end) const;

  ScriptLevel script_child(int level, float size) const;
  Layout parse_box(size_t start, size_t end, const ParseParams& params);
  Item plain_text_item(size_t start, size_t end, float size) const;
  Item glyph_item(char32_t c, const ParseParams& params) const;
  size_t parse_scripts(std::vector<Item>& items, size_t pos, size_t end,
                       const ParseParams& params);
  std::pair<std::optional<Item>, size_t> parse_command(const Command& command,
                                                       const std::string& name, size_t end,
                                                       const ParseParams& params);
  std::pair<std::optional<Item>, size_t> parse_construct(Construct construct, size_t pos,
                                                         size_t end, const ParseParams& params);
  std::pair<Item, size_t> parse_root(size_t pos, size_t end, const ParseParams& params);
  std::pair<Item, size_t> parse_environment(size_t pos, size_t end, const ParseParams& params);
  std::vector<std::vector<Layout>> parse_cells(size_t start, size_t end,
                                               const ParseParams& params);

  const MathFaces& faces_;
  LayoutBudget& budget_;
  std::u32string chars_;
  float size_;
  ScriptScales scales_;
  std::vector<std::string> unknown_;
  size_t depth_ = 0;  // lists open now
  // The last search for "]": from where, and what it found (the text's length for none).
  size_t bracket_from_ = 0;
  size_t bracket_found_ = 0;
  bool bracket_searched_ = false;
};

}  // namespace kestrine::math
