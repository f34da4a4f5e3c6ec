/*
 * Reads the code-point copy of one math segment left to right and turns each construct into a
 * finished Layout as soon as its arguments are parsed, recursing through parse_items and parse_box
 * for every nested list. The reading helpers only return positions (start, end and next), and each
 * construct hands its caller the position just past what it consumed, so the caller resumes there.
 * parse_command tries the symbol, large operator, function, font, accent, construct and spacing
 * tables in that order, and records any other name in unknown_. All recursion shares depth_
 * through DepthLevel, and every \sqrt in the segment shares the cached "]" search in the bracket_
 * fields.
 */
#include "math/parser.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "math/accent.h"
#include "math/assemble.h"
#include "math/charge.h"
#include "math/color_box.h"
#include "math/commands.h"
#include "math/delimiters.h"
#include "math/fraction.h"
#include "math/glyph_box.h"
#include "math/matrix.h"
#include "math/radical.h"
#include "math/runs.h"
#include "math/scripts.h"
#include "util/utf8.h"

namespace kestrine::math {
namespace {

// Counts the lists open while one is parsed.
class DepthLevel {
 public:
  // The constructor increments and the destructor decrements, so the shared counter drops back
  // however parse_items returns, including its early return past kMaxMathNesting.
  explicit DepthLevel(size_t& depth) : depth_(depth) { ++depth_; }
  ~DepthLevel() { --depth_; }
  // Copying is deleted so that a copy's destructor cannot decrement the counter a second time.
  DepthLevel(const DepthLevel&) = delete;
  DepthLevel& operator=(const DepthLevel&) = delete;

 private:
  size_t& depth_;
};

// Only ASCII letters extend a command name, so "\alpha2" names "alpha" and a backslash before any
// other character is a one-character command.
bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

// Characters typed directly that are not ordinary atoms, and the glyphs they ask for.
struct TypedAtom {
  char32_t typed;
  char32_t glyph;
  AtomClass atom_class;
};

// Characters not in this table are Ord atoms drawn as typed; the hyphen and the asterisk are drawn
// with other glyphs.
constexpr TypedAtom kTypedAtoms[] = {
    {U'+', U'+', AtomClass::Bin},     {U'-', 0x2212, AtomClass::Bin},
    {U'*', 0x2217, AtomClass::Bin},   {U'<', U'<', AtomClass::Rel},
    {U'=', U'=', AtomClass::Rel},     {U'>', U'>', AtomClass::Rel},
    {U'(', U'(', AtomClass::Open},    {U'[', U'[', AtomClass::Open},
    {U')', U')', AtomClass::Close},   {U']', U']', AtomClass::Close},
    {U'!', U'!', AtomClass::Close},   {U',', U',', AtomClass::Punct},
    {U';', U';', AtomClass::Punct},
};

Item ord(Layout layout) {
  return Item{std::move(layout), false, Limits::Automatic, AtomClass::Ord};
}

// The segment as code points, charged before they are stored.
std::u32string charged_characters(std::string_view segment, LayoutBudget& budget) {
  // Every code point takes at least one byte, so bytes times sizeof(char32_t) bounds the decoded
  // storage; a 10-byte segment charges 40.
  budget.charge(static_cast<double>(segment.size() * sizeof(char32_t)));
  return decode_utf8(segment);
}

}  // namespace

Engine::Engine(const MathFaces& faces, std::string_view segment, float size,
               LayoutBudget& budget)
    : faces_(faces), budget_(budget), chars_(charged_characters(segment, budget)), size_(size),
      scales_(script_scales(faces.primary)) {}

// The top list starts outside display mode, and only \displaystyle inside a list switches it on.
Layout Engine::typeset() {
  const ParseParams top{MathStyle::Default, 0, size_, false};
  return assemble(parse_items(0, chars_.size(), top), 0, size_);
}

// ---- Reading primitives. Only U+0020 counts as white space.

Engine::Command Engine::read_command(size_t pos) const {
  // For "\alpha2" with the backslash at 0, this gives name [1, 6) and next 6; spaces after a name
  // are not skipped here.
  const size_t first = pos + 1;
  // A trailing backslash gives an empty name, and next is one past the end of the text.
  if (first >= chars_.size()) return {first, first, first};
  if (!is_ascii_letter(chars_[first])) return {first, first + 1, first + 1};
  size_t end = first;
  while (end < chars_.size() && is_ascii_letter(chars_[end])) ++end;
  return {first, end, end};
}

size_t Engine::skip_spaces(size_t pos, size_t limit) const {
  while (pos < limit && chars_[pos] == U' ') ++pos;
  return pos;
}

std::optional<size_t> Engine::matching_brace(size_t open, size_t limit) const {
  size_t depth = 0;
  // Depth counts from the opening brace itself, so for "{a{b}c}" at 0 the inner "}" brings it to 1
  // and the outer one, at 5+1=6, returns 6.
  for (size_t k = open; k < limit; ++k) {
    if (chars_[k] == U'{') {
      ++depth;
    } else if (chars_[k] == U'}' && --depth == 0) {
      return k;
    }
  }
  return std::nullopt;
}

Engine::Arg Engine::read_arg(size_t pos, size_t limit) const {
  pos = skip_spaces(pos, limit);
  if (pos >= limit) return {pos, pos, pos};
  if (chars_[pos] == U'\\') {
    const Command command = read_command(pos);
    // The argument's range starts at the backslash, so parse_box reparses the whole command token
    // as its content.
    return {pos, command.next, command.next};
  }
  if (chars_[pos] == U'{') {
    if (auto close = matching_brace(pos, limit)) return {pos + 1, *close, *close + 1};
    // An unclosed brace takes the rest of the range, and no more: a construct that read past
    // its range would have those characters read again by its parent.
    return {pos + 1, limit, limit};
  }
  // Neither a brace nor a command: the argument is the single next character, so "^ab" scripts
  // only "a".
  return {pos, pos + 1, pos + 1};
}

Engine::Delim Engine::read_delim(size_t pos, size_t limit) const {
  // An empty range consumes nothing; after skipped spaces, the caller resumes at the limit.
  if (pos >= limit) return {kNoDelimiter, pos};
  pos = skip_spaces(pos, limit);
  if (pos >= limit) return {kNoDelimiter, limit};
  if (chars_[pos] == U'\\') {
    const Command command = read_command(pos);
    // A command that names no delimiter is still consumed, and no delimiter is drawn for it.
    const char32_t code =
        delimiter(utf8(command.name_start, command.name_end)).value_or(kNoDelimiter);
    return {code, command.next};
  }
  // A character that names no delimiter stands for itself, so every one-character name does.
  return {chars_[pos], pos + 1};
}

Engine::RightScan Engine::read_until_right(size_t pos, size_t limit) const {
  size_t open = 0;
  // The open count pairs nested \left and \right, so the returned \right is the one matching the
  // caller's \left.
  for (size_t k = pos; k < limit;) {
    if (chars_[k] != U'\\') {
      ++k;
      continue;
    }
    const Command command = read_command(k);
    const std::u32string_view name = view(command.name_start, command.name_end);
    // Names are whole letter runs, so "\leftarrow" is neither a \left nor a \right here.
    if (name == U"left") {
      ++open;
    } else if (name == U"right") {
      if (open == 0) {
        const Delim right = read_delim(command.next, limit);
        // The content ends at the backslash of \right, and next lies past the delimiter that
        // follows it.
        return {k, right.code, right.next};
      }
      --open;
    }
    k = command.next;
  }
  // With no matching \right, the content runs to the limit and the right side gets kNoDelimiter.
  return {limit, kNoDelimiter, limit};
}

std::optional<size_t> Engine::next_close_bracket(size_t from, size_t limit) {
  // Remembered, so that many unclosed "\sqrt[" in one list cost one scan, not one each.
  const bool known = bracket_searched_ && from >= bracket_from_ && from <= bracket_found_;
  if (!known) {
    bracket_from_ = from;
    // The search runs to the end of the text, not to `limit`, so one result serves callers with
    // different limits; it finds the text's length when there is no "]".
    bracket_found_ = std::find(chars_.begin() + static_cast<std::ptrdiff_t>(from), chars_.end(),
                               U']') -
                     chars_.begin();
    bracket_searched_ = true;
  }
  // A "]" beyond this range belongs to an enclosing construct, so it counts as none here.
  if (bracket_found_ >= limit) return std::nullopt;
  return bracket_found_;
}

std::string Engine::utf8(size_t start, size_t end) const { return encode_utf8(view(start, end)); }

std::u32string_view Engine::view(size_t start, size_t end) const {
  // Both ends are clamped, so positions past the end or in reverse order give an empty view.
  end = std::min(end, chars_.size());
  start = std::min(start, end);
  return std::u32string_view(chars_).substr(start, end - start);
}

// ---- Lists.

Engine::ScriptLevel Engine::script_child(int level, float size) const {
  // Level 0 scales by the script ratio, and level 1 by script_script/script, so a level-1 size
  // ends at script_script times the text size; with ratios 0.7 and 0.5 and 10 points, the sizes
  // are 7, then 5, then 5 again at level 2.
  float r = 1;
  if (level == 0) r = scales_.script;
  if (level == 1) r = scales_.script_script / scales_.script;
  return {std::min(level + 1, 2), std::fmax(size * r, kMinScriptSize)};
}

// Each box is its own list, so \limits or \displaystyle inside it stays inside it.
Layout Engine::parse_box(size_t start, size_t end, const ParseParams& params) {
  return assemble(parse_items(start, end, params), params.level, params.size);
}

Item Engine::plain_text_item(size_t start, size_t end, float size) const {
  // The whole range is shaped as text, so its markup characters are drawn literally.
  return ord(text_run(faces_, utf8(start, end), size, budget_));
}

Item Engine::glyph_item(char32_t c, const ParseParams& params) const {
  // A linear search is enough for a table of this size; the character is looked up as typed.
  const auto typed = std::find_if(std::begin(kTypedAtoms), std::end(kTypedAtoms),
                                  [&](const TypedAtom& atom) { return atom.typed == c; });
  const char32_t glyph = typed != std::end(kTypedAtoms) ? typed->glyph : c;
  const AtomClass atom_class = typed != std::end(kTypedAtoms) ? typed->atom_class : AtomClass::Ord;
  return Item{styled_glyph_box(faces_, glyph, params.style, params.size, budget_), false,
              Limits::Automatic, atom_class};
}

std::vector<Item> Engine::parse_items(size_t start, size_t end, const ParseParams& params) {
  DepthLevel level(depth_);
  // The level is counted before this check, so the list that passes kMaxMathNesting is itself
  // drawn as text and no further recursion happens.
  if (depth_ > kMaxMathNesting) return {plain_text_item(start, end, params.size)};
  std::vector<Item> items;
  // The copy keeps a style switch inside the rest of this list and the lists nested in it, out of
  // the parent's list.
  ParseParams p = params;  // \displaystyle changes the display flag for the rest of the list
  for (size_t i = start; i < end;) {
    const char32_t c = chars_[i];
    if (c == U' ') {
      ++i;
    } else if (c == U'\\') {
      const Command command = read_command(i);
      const std::string name = utf8(command.name_start, command.name_end);
      // List commands change this list, or its last item, instead of adding an item.
      const auto list_command = find_list_command(name);
      if (!list_command) {
        // An absent item, as for a stray \right, still advances past what the command consumed.
        auto [item, next] = parse_command(command, name, end, p);
        if (item) append_charged(items, std::move(*item), budget_);
        i = next;
        continue;
      }
      switch (*list_command) {
        case ListCommand::Limits:
          // \limits or \nolimits with no item before it is ignored; "\sum\limits" marks the sum
          // itself.
          if (!items.empty()) items.back().limits = Limits::AboveBelow;
          break;
        case ListCommand::NoLimits:
          if (!items.empty()) items.back().limits = Limits::Beside;
          break;
        case ListCommand::DisplayStyle:
          p.display = true;
          break;
        case ListCommand::TextStyle:
          p.display = false;
          break;
      }
      i = command.next;
    } else if (c == U'^' || c == U'_') {
      // A script sign takes the item before it as its nucleus, so parse_scripts replaces that
      // item.
      i = parse_scripts(items, i, end, p);
    } else if (c == U'{') {
      // An unclosed brace makes a group that runs to the end of this list's range.
      const std::optional<size_t> close = matching_brace(i, end);
      append_charged(items, ord(parse_box(i + 1, close.value_or(end), p)), budget_);
      i = close ? *close + 1 : end;
    } else {
      append_charged(items, glyph_item(c, p), budget_);
      ++i;
    }
  }
  return items;
}

size_t Engine::parse_scripts(std::vector<Item>& items, size_t pos, size_t end,
                             const ParseParams& params) {
  // A sign at the start of a list scripts a default-constructed Item, so "^2" alone still draws.
  Item nucleus;
  if (!items.empty()) {
    nucleus = std::move(items.back());
    items.pop_back();
  }
  const ScriptLevel child = script_child(params.level, params.size);
  // Scripts move one level down, keep the style and are never in display mode.
  const ParseParams script_params{params.style, child.level, child.size, false};
  std::optional<Layout> sup, sub;
  size_t i = pos;
  // At most one of each sign; a further sign scripts the box built here.
  while (i < end && (chars_[i] == U'^' || chars_[i] == U'_')) {
    std::optional<Layout>& slot = chars_[i] == U'^' ? sup : sub;
    // A repeated sign stops the loop: for "x^a^b", the second "^" is handled by the next call,
    // which scripts the box built here.
    if (slot) break;
    const Arg arg = read_arg(i + 1, end);
    slot = parse_box(arg.start, arg.end, script_params);
    i = arg.next;
    const size_t after = skip_spaces(i, end);
    // Spaces are skipped only when another sign follows them, so "x^a _b" gets both scripts and
    // "x^a b" resumes at the space.
    if (after < end && (chars_[after] == U'^' || chars_[after] == U'_')) i = after;
  }
  const bool display = params.display;
  // \limits always sets limits and \nolimits never does; an operator left on Automatic sets them
  // only when this list is in display mode.
  const bool as_limits =
      nucleus.limits == Limits::AboveBelow ||
      (nucleus.atom_class == AtomClass::Op && nucleus.limits == Limits::Automatic && display);
  Layout box = as_limits ? attach_limits(faces_, std::move(nucleus.layout), std::move(sup),
                                         std::move(sub), params.size)
                         : attach_scripts(faces_, std::move(nucleus.layout), std::move(sup),
                                          std::move(sub), params.size);
  // The result keeps the nucleus's class, so a scripted operator or binary atom is still spaced as
  // one, and its limits return to Automatic.
  append_charged(items, Item{std::move(box), false, Limits::Automatic, nucleus.atom_class},
                 budget_);
  return i;
}

// ---- Commands.

std::pair<std::optional<Item>, size_t> Engine::parse_command(const Command& command,
                                                             const std::string& name, size_t end,
                                                             const ParseParams& p) {
  const size_t next = command.next;
  // The tables are tried in a fixed order, so a name found in an earlier table never reaches a
  // later one.
  if (const auto symbol = find_symbol(name)) {
    return {Item{styled_glyph_box(faces_, symbol->code, p.style, p.size, budget_), false,
                 Limits::Automatic, symbol->atom_class},
            next};
  }
  if (const auto op = find_large_operator(name)) {
    // The operator's limits come from its table entry; the glyph chosen depends on display mode.
    return {Item{op_glyph(faces_, op->code, p.display, p.size, budget_), false, op->limits,
                 AtomClass::Op},
            next};
  }
  if (is_function_name(name)) {
    return {Item{upright_run(faces_, view(command.name_start, command.name_end), p.size,
                             budget_),
                 false, Limits::Automatic, AtomClass::Op},
            next};
  }
  if (const auto style = find_font_command(name)) {
    const Arg arg = read_arg(next, end);
    // The font command replaces only the style; level, size and display mode pass through
    // unchanged.
    return {ord(parse_box(arg.start, arg.end, {*style, p.level, p.size, p.display})), arg.next};
  }
  if (const auto accent = find_accent(name)) {
    const Arg arg = read_arg(next, end);
    return {ord(make_accent(parse_box(arg.start, arg.end, p), accent->shape, accent->wide,
                            p.size, budget_)),
            arg.next};
  }
  if (const auto construct = find_construct(name)) return parse_construct(*construct, next, end, p);
  if (const auto factor = find_spacing(name)) {
    Layout space;
    // A factor of 0.25 at 10 points gives 2.5 points of width and no height; the item is flagged
    // true, which no other item here is.
    space.width = *factor * p.size;
    return {Item{std::move(space), true, Limits::Automatic, AtomClass::Ord}, next};
  }
  // Unknown: drawn as its own letters; what follows is read as ordinary input.
  budget_.charge(static_cast<double>(name.capacity()));
  append_charged(unknown_, name, budget_);
  return {ord(upright_run(faces_, view(command.name_start, command.name_end), p.size, budget_)),
          next};
}

std::pair<std::optional<Item>, size_t> Engine::parse_construct(Construct construct, size_t pos,
                                                               size_t end,
                                                               const ParseParams& p) {
  switch (construct) {
    case Construct::OperatorName: {
      // The argument is drawn letter by letter without being parsed, so "\operatorname{a_b}" draws
      // the underscore.
      const Arg arg = read_arg(pos, end);
      return {Item{upright_run(faces_, view(arg.start, arg.end), p.size, budget_), false,
                   Limits::Automatic, AtomClass::Op},
              arg.next};
    }
    case Construct::Fraction:
    case Construct::Binomial: {
      const Arg upper = read_arg(pos, end);
      // The second argument is read from where the first one ended.
      const Arg lower = read_arg(upper.next, end);
      const ScriptLevel child = script_child(p.level, p.size);
      // Both parts are set one script level down and never in display mode.
      const ParseParams part{p.style, child.level, child.size, false};
      Layout top = parse_box(upper.start, upper.end, part);
      Layout bottom = parse_box(lower.start, lower.end, part);
      if (construct == Construct::Binomial) {
        // A binomial is an Inner atom, while a fraction is an Ord.
        return {Item{make_binomial(faces_, std::move(top), std::move(bottom), p.size, budget_),
                     false, Limits::Automatic, AtomClass::Inner},
                lower.next};
      }
      return {ord(make_fraction(faces_, std::move(top), std::move(bottom), FractionRule::Bar,
                                p.size, budget_)),
              lower.next};
    }
    case Construct::Root:
      return parse_root(pos, end, p);
    case Construct::Left: {
      const Delim left = read_delim(pos, end);
      // The scan starts after the left delimiter, and the item ends past the matching \right's
      // delimiter, so the parent never reads the content again.
      const RightScan scan = read_until_right(left.next, end);
      Layout content = parse_box(left.next, scan.end, p);
      return {Item{make_delim(faces_, std::move(content), left.code, scan.right, p.size,
                              budget_),
                   false, Limits::Automatic, AtomClass::Inner},
              scan.next};
    }
    case Construct::Right:
      // A \right without a \left consumes its delimiter and draws nothing.
      return {std::nullopt, read_delim(pos, end).next};
    case Construct::Text: {
      const Arg arg = read_arg(pos, end);
      // Like \operatorname, the argument's raw characters are shaped as text without being parsed.
      return {ord(text_run(faces_, utf8(arg.start, arg.end), p.size, budget_)), arg.next};
    }
    case Construct::TextColor:
    case Construct::ColorBox: {
      const Arg color_text = read_arg(pos, end);
      const Arg body = read_arg(color_text.next, end);
      Layout box = parse_box(body.start, body.end, p);
      // A color that does not parse leaves the body drawn uncolored, and the color text is still
      // consumed.
      if (const auto color = parse_hex_color(view(color_text.start, color_text.end))) {
        box = construct == Construct::TextColor ? text_color(std::move(box), *color)
                                                : color_box(std::move(box), *color, p.size,
                                                            budget_);
      }
      return {ord(std::move(box)), body.next};
    }
    case Construct::Begin:
      return parse_environment(pos, end, p);
  }
  // Reached only for a Construct value that no case above handles; nothing is consumed.
  return {std::nullopt, pos};
}

std::pair<Item, size_t> Engine::parse_root(size_t pos, size_t end, const ParseParams& p) {
  size_t i = skip_spaces(pos, end);
  std::optional<Layout> index;
  if (i < end && chars_[i] == U'[') {
    // A "[" with no "]" in range is not consumed, so read_arg below takes the "[" itself as a
    // one-character radicand.
    if (const auto close = next_close_bracket(i + 1, end)) {
      // The index is two script steps down from the radicand: script-script size in text.
      const ScriptLevel script = script_child(p.level, p.size);
      const ScriptLevel small = script_child(script.level, script.size);
      index = parse_box(i + 1, *close, {p.style, small.level, small.size, false});
      i = *close + 1;
    }
  }
  const Arg arg = read_arg(i, end);
  Layout radicand = parse_box(arg.start, arg.end, p);
  return {ord(make_radical(faces_, std::move(radicand), std::move(index), p.size, budget_)),
          arg.next};
}

std::pair<Item, size_t> Engine::parse_environment(size_t pos, size_t end, const ParseParams& p) {
  const Arg name = read_arg(pos, end);
  // The body ends at the \end that closes this \begin (the names are not compared).
  size_t body_end = end, item_end = end;
  size_t open = 0;
  for (size_t k = name.next; k < end;) {
    if (chars_[k] != U'\\') {
      ++k;
      continue;
    }
    const Command command = read_command(k);
    const std::u32string_view word = view(command.name_start, command.name_end);
    if (word != U"begin" && word != U"end") {
      k = command.next;
      continue;
    }
    const Arg argument = read_arg(command.next, end);
    if (word == U"begin") {
      ++open;
    } else if (open == 0) {
      // The body stops before this \end, and the item continues past the \end's argument; with no
      // \end, both run to the end of the range.
      body_end = k;
      item_end = argument.next;
      break;
    } else {
      --open;
    }
    k = argument.next;
  }
  const Environment environment = find_environment(utf8(name.start, name.end));
  // Each cell is its own list, so a style switch in one cell does not reach the next.
  Layout box = make_matrix(faces_, parse_cells(name.next, body_end, p), environment.align, p.size);
  if (environment.delimited) {
    box = make_delim(faces_, std::move(box), environment.left, environment.right, p.size,
                     budget_);
  }
  return {Item{std::move(box), false, Limits::Automatic, AtomClass::Inner}, item_end};
}

std::vector<std::vector<Layout>> Engine::parse_cells(size_t start, size_t end,
                                                     const ParseParams& p) {
  std::vector<std::vector<Layout>> rows;
  std::vector<Layout> row;
  size_t cell_start = start;
  // Braces are counted so that "&" and "\\" inside "{a&b}" neither split a cell nor end a row.
  size_t depth = 0;
  for (size_t k = start; k < end;) {
    const char32_t c = chars_[k];
    if (c == U'\\') {
      if (depth == 0 && k + 1 < end && chars_[k + 1] == U'\\') {
        // "\\" at depth 0 closes the current cell and its row; the two backslashes are consumed
        // together.
        append_charged(row, parse_box(cell_start, k, p), budget_);
        append_charged(rows, std::move(row), budget_);
        row.clear();
        k += 2;
        cell_start = k;
        continue;
      }
      // Any other command token is skipped whole, so "\&", "\{" and "\}" neither split a cell
      // nor change the depth.
      k = read_command(k).next;
      continue;
    }
    if (c == U'{') ++depth;
    // A stray "}" is an ordinary glyph and leaves the depth at 0.
    if (c == U'}' && depth > 0) --depth;
    if (c == U'&' && depth == 0) {
      append_charged(row, parse_box(cell_start, k, p), budget_);
      cell_start = k + 1;
    }
    ++k;
  }
  // A final cell is added only if non-space text remains or the row already holds cells, so "a\\"
  // makes one row and no empty second one, while "a&" makes a row of two cells.
  const size_t rest = skip_spaces(cell_start, end);
  if (rest < end || !row.empty()) append_charged(row, parse_box(cell_start, end, p), budget_);
  if (!row.empty()) append_charged(rows, std::move(row), budget_);
  return rows;
}

}  // namespace kestrine::math
