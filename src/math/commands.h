// The command vocabulary of the math parser, one table per group of commands. Names are matched
// exactly and case-sensitively; a name in no table is an unknown command.
#pragma once

#include <optional>
#include <string_view>

#include "math/accent.h"
#include "math/alphabets.h"
#include "math/boxes.h"
#include "math/matrix.h"

namespace kestrine::math {

struct Symbol {
  char32_t code;
  AtomClass atom_class;
};

struct LargeOperator {
  char32_t code;
  Limits limits;  // integrals keep their scripts beside them even in display mode
};

struct Accent {
  AccentShape shape;
  bool wide;  // spans the whole argument
};

struct Environment {
  char32_t left;   // kNoDelimiter for none
  char32_t right;
  CellAlign align;
  bool delimited;  // wrapped in its delimiters (the table's named environments)
};

// Commands that change the list being parsed instead of adding to it.
enum class ListCommand : uint8_t { Limits, NoLimits, DisplayStyle, TextStyle };

// Commands that read arguments and build a construction of their own.
enum class Construct : uint8_t {
  OperatorName,
  Fraction,
  Binomial,
  Root,
  Left,
  Right,
  Text,
  TextColor,
  ColorBox,
  Begin,
};

std::optional<ListCommand> find_list_command(std::string_view name);
std::optional<Construct> find_construct(std::string_view name);
std::optional<Symbol> find_symbol(std::string_view name);
std::optional<LargeOperator> find_large_operator(std::string_view name);
// lim, sin, log and the other names drawn as their own upright letters.
bool is_function_name(std::string_view name);
std::optional<MathStyle> find_font_command(std::string_view name);
std::optional<Accent> find_accent(std::string_view name);
// The width of a spacing command, times the size.
std::optional<float> find_spacing(std::string_view name);
// The code point a delimiter name stands for after \left or \right.
std::optional<char32_t> delimiter(std::string_view name);
// Any name: the unlisted ones (matrix among them) are plain centred matrices.
Environment find_environment(std::string_view name);

}  // namespace kestrine::math
