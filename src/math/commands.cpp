/*
 * Maps command names to what the parser builds from them: a list change, a construct, a symbol
 * with its atom class, a large operator, a function name, a font style, an accent, a spacing
 * width, a delimiter code point or an environment. Each table is a constexpr array of name and
 * value pairs, searched linearly by find, which returns the first entry whose name matches, or
 * nothing. A name may sit in more than one table, as langle and uparrow do, and each lookup sees
 * only its own table. find_environment alone never fails, falling back to a plain matrix.
 */
#include "math/commands.h"

#include <algorithm>
#include <span>

#include "math/delimiters.h"

namespace kestrine::math {
namespace {

// A name and its value; the names are string literals, so the views stay valid for the whole run
// of the program.
template <class Value>
struct Entry {
  std::string_view name;
  // find returns a copy of this inside the optional.
  Value value;
};

// The value of `name` in `table`; a plain scan, since every table is small and a lookup is
// rare next to the glyph work it leads to.
template <class Value>
std::optional<Value> find(std::span<const Entry<Value>> table, std::string_view name) {
  // The first match wins, so a second entry with the same name later in a table would never be
  // found.
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const Entry<Value>& entry) { return entry.name == name; });
  if (found == table.end()) return std::nullopt;
  return found->value;
}

// Three names share TextStyle, so a caller cannot tell scriptstyle or scriptscriptstyle from
// textstyle.
constexpr Entry<ListCommand> kListCommands[] = {
    {"limits", ListCommand::Limits},
    {"nolimits", ListCommand::NoLimits},
    {"displaystyle", ListCommand::DisplayStyle},
    // The smaller styles only leave display mode: sizes follow the nesting, not these commands.
    {"textstyle", ListCommand::TextStyle},
    {"scriptstyle", ListCommand::TextStyle},
    {"scriptscriptstyle", ListCommand::TextStyle},
};

// dfrac and tfrac map to the same Fraction as frac, so the Construct value alone carries no style
// for them.
constexpr Entry<Construct> kConstructs[] = {
    {"operatorname", Construct::OperatorName},
    {"frac", Construct::Fraction},
    {"dfrac", Construct::Fraction},
    {"tfrac", Construct::Fraction},
    {"binom", Construct::Binomial},
    {"sqrt", Construct::Root},
    {"left", Construct::Left},
    {"right", Construct::Right},
    {"text", Construct::Text},
    {"textcolor", Construct::TextColor},
    {"colorbox", Construct::ColorBox},
    {"begin", Construct::Begin},
};

// Short aliases of the AtomClass values, used only to keep the symbol rows compact.
constexpr AtomClass kOrd = AtomClass::Ord, kBin = AtomClass::Bin, kRel = AtomClass::Rel,
                    kOpen = AtomClass::Open, kClose = AtomClass::Close,
                    kPunct = AtomClass::Punct, kInner = AtomClass::Inner;

// Several names share a code point, as le and leq or to and rightarrow do, and one code point can
// take different classes under different names: triangle is Ord while bigtriangleup, with the same
// code point, is Bin, and bot is Ord while perp is Rel.
constexpr Entry<Symbol> kSymbols[] = {
    // Ordinary: Greek, Hebrew, letter-like symbols and miscellany.
    {"alpha", {0x03B1, kOrd}}, {"beta", {0x03B2, kOrd}}, {"gamma", {0x03B3, kOrd}},
    {"delta", {0x03B4, kOrd}}, {"epsilon", {0x03B5, kOrd}}, {"varepsilon", {0x03B5, kOrd}},
    {"zeta", {0x03B6, kOrd}}, {"eta", {0x03B7, kOrd}}, {"theta", {0x03B8, kOrd}},
    {"vartheta", {0x03D1, kOrd}}, {"iota", {0x03B9, kOrd}}, {"kappa", {0x03BA, kOrd}},
    {"lambda", {0x03BB, kOrd}}, {"mu", {0x03BC, kOrd}}, {"nu", {0x03BD, kOrd}},
    {"xi", {0x03BE, kOrd}}, {"omicron", {0x03BF, kOrd}}, {"pi", {0x03C0, kOrd}},
    {"varpi", {0x03D6, kOrd}}, {"rho", {0x03C1, kOrd}}, {"varrho", {0x03F1, kOrd}},
    {"sigma", {0x03C3, kOrd}}, {"varsigma", {0x03C2, kOrd}}, {"tau", {0x03C4, kOrd}},
    {"upsilon", {0x03C5, kOrd}}, {"phi", {0x03C6, kOrd}}, {"varphi", {0x03D5, kOrd}},
    {"chi", {0x03C7, kOrd}}, {"psi", {0x03C8, kOrd}}, {"omega", {0x03C9, kOrd}},
    {"Gamma", {0x0393, kOrd}}, {"Delta", {0x0394, kOrd}}, {"Theta", {0x0398, kOrd}},
    {"Lambda", {0x039B, kOrd}}, {"Xi", {0x039E, kOrd}}, {"Pi", {0x03A0, kOrd}},
    {"Sigma", {0x03A3, kOrd}}, {"Upsilon", {0x03A5, kOrd}}, {"Phi", {0x03A6, kOrd}},
    {"Psi", {0x03A8, kOrd}}, {"Omega", {0x03A9, kOrd}}, {"aleph", {0x2135, kOrd}},
    {"beth", {0x2136, kOrd}}, {"hbar", {0x210F, kOrd}}, {"hslash", {0x210F, kOrd}},
    {"ell", {0x2113, kOrd}}, {"wp", {0x2118, kOrd}}, {"Re", {0x211C, kOrd}},
    {"Im", {0x2111, kOrd}}, {"partial", {0x2202, kOrd}}, {"nabla", {0x2207, kOrd}},
    {"infty", {0x221E, kOrd}}, {"forall", {0x2200, kOrd}}, {"exists", {0x2203, kOrd}},
    {"nexists", {0x2204, kOrd}}, {"emptyset", {0x2205, kOrd}}, {"varnothing", {0x2205, kOrd}},
    {"neg", {0x00AC, kOrd}}, {"lnot", {0x00AC, kOrd}}, {"top", {0x22A4, kOrd}},
    {"bot", {0x22A5, kOrd}}, {"angle", {0x2220, kOrd}}, {"measuredangle", {0x2221, kOrd}},
    {"triangle", {0x25B3, kOrd}}, {"Box", {0x25A1, kOrd}}, {"clubsuit", {0x2663, kOrd}},
    {"diamondsuit", {0x2662, kOrd}}, {"heartsuit", {0x2661, kOrd}},
    {"spadesuit", {0x2660, kOrd}}, {"flat", {0x266D, kOrd}}, {"natural", {0x266E, kOrd}},
    {"sharp", {0x266F, kOrd}}, {"prime", {0x2032, kOrd}}, {"degree", {0x00B0, kOrd}},
    {"surd", {0x221A, kOrd}}, {"checkmark", {0x2713, kOrd}},
    // Binary operators.
    {"diamond", {0x22C4, kBin}}, {"dagger", {0x2020, kBin}}, {"ddagger", {0x2021, kBin}},
    {"cdot", {0x22C5, kBin}}, {"times", {0x00D7, kBin}}, {"div", {0x00F7, kBin}},
    {"pm", {0x00B1, kBin}}, {"mp", {0x2213, kBin}}, {"ast", {0x2217, kBin}},
    {"star", {0x22C6, kBin}}, {"circ", {0x2218, kBin}}, {"bullet", {0x2219, kBin}},
    {"oplus", {0x2295, kBin}}, {"ominus", {0x2296, kBin}}, {"otimes", {0x2297, kBin}},
    {"oslash", {0x2298, kBin}}, {"odot", {0x2299, kBin}}, {"cap", {0x2229, kBin}},
    {"cup", {0x222A, kBin}}, {"uplus", {0x228E, kBin}}, {"sqcap", {0x2293, kBin}},
    {"sqcup", {0x2294, kBin}}, {"wedge", {0x2227, kBin}}, {"land", {0x2227, kBin}},
    {"vee", {0x2228, kBin}}, {"lor", {0x2228, kBin}}, {"setminus", {0x2216, kBin}},
    {"wr", {0x2240, kBin}}, {"amalg", {0x2A3F, kBin}}, {"bigtriangleup", {0x25B3, kBin}},
    {"bigtriangledown", {0x25BD, kBin}}, {"triangleleft", {0x25C1, kBin}},
    {"triangleright", {0x25B7, kBin}},
    // Relations and arrows.
    {"le", {0x2264, kRel}}, {"leq", {0x2264, kRel}}, {"ge", {0x2265, kRel}},
    {"geq", {0x2265, kRel}}, {"ne", {0x2260, kRel}}, {"neq", {0x2260, kRel}},
    {"ll", {0x226A, kRel}}, {"gg", {0x226B, kRel}}, {"equiv", {0x2261, kRel}},
    {"sim", {0x223C, kRel}}, {"simeq", {0x2243, kRel}}, {"approx", {0x2248, kRel}},
    {"cong", {0x2245, kRel}}, {"propto", {0x221D, kRel}}, {"prec", {0x227A, kRel}},
    {"succ", {0x227B, kRel}}, {"preceq", {0x2AAF, kRel}}, {"succeq", {0x2AB0, kRel}},
    {"subset", {0x2282, kRel}}, {"supset", {0x2283, kRel}}, {"subseteq", {0x2286, kRel}},
    {"supseteq", {0x2287, kRel}}, {"sqsubseteq", {0x2291, kRel}},
    {"sqsupseteq", {0x2292, kRel}}, {"in", {0x2208, kRel}}, {"notin", {0x2209, kRel}},
    {"ni", {0x220B, kRel}}, {"owns", {0x220B, kRel}}, {"mid", {0x2223, kRel}},
    {"parallel", {0x2225, kRel}}, {"perp", {0x22A5, kRel}}, {"models", {0x22A8, kRel}},
    {"vdash", {0x22A2, kRel}}, {"dashv", {0x22A3, kRel}}, {"bowtie", {0x22C8, kRel}},
    {"asymp", {0x224D, kRel}}, {"doteq", {0x2250, kRel}}, {"leftarrow", {0x2190, kRel}},
    {"rightarrow", {0x2192, kRel}}, {"to", {0x2192, kRel}}, {"gets", {0x2190, kRel}},
    {"leftrightarrow", {0x2194, kRel}}, {"Leftarrow", {0x21D0, kRel}},
    {"Rightarrow", {0x21D2, kRel}}, {"Leftrightarrow", {0x21D4, kRel}},
    {"longleftarrow", {0x27F5, kRel}}, {"longrightarrow", {0x27F6, kRel}},
    {"Longrightarrow", {0x27F9, kRel}}, {"mapsto", {0x21A6, kRel}},
    {"hookleftarrow", {0x21A9, kRel}}, {"hookrightarrow", {0x21AA, kRel}},
    {"uparrow", {0x2191, kRel}}, {"downarrow", {0x2193, kRel}},
    {"updownarrow", {0x2195, kRel}}, {"nearrow", {0x2197, kRel}}, {"searrow", {0x2198, kRel}},
    {"swarrow", {0x2199, kRel}}, {"nwarrow", {0x2196, kRel}},
    // Openings, closings, punctuation and inner atoms.
    {"langle", {0x27E8, kOpen}}, {"lceil", {0x2308, kOpen}}, {"lfloor", {0x230A, kOpen}},
    {"rangle", {0x27E9, kClose}}, {"rceil", {0x2309, kClose}}, {"rfloor", {0x230B, kClose}},
    {"ldots", {0x2026, kPunct}},
    {"cdots", {0x22EF, kInner}}, {"vdots", {0x22EE, kInner}}, {"ddots", {0x22F1, kInner}},
    {"dots", {0x2026, kInner}},
};
// Fails the build when an entry is added or removed without this count being changed.
static_assert(std::size(kSymbols) == 178);

// Only the four integrals take Limits::Beside; every other operator here takes Limits::Automatic.
constexpr Entry<LargeOperator> kLargeOperators[] = {
    {"sum", {0x2211, Limits::Automatic}},      {"prod", {0x220F, Limits::Automatic}},
    {"coprod", {0x2210, Limits::Automatic}},   {"int", {0x222B, Limits::Beside}},
    {"iint", {0x222C, Limits::Beside}},        {"iiint", {0x222D, Limits::Beside}},
    {"oint", {0x222E, Limits::Beside}},        {"bigcup", {0x22C3, Limits::Automatic}},
    {"bigcap", {0x22C2, Limits::Automatic}},   {"bigvee", {0x22C1, Limits::Automatic}},
    {"bigwedge", {0x22C0, Limits::Automatic}}, {"bigoplus", {0x2A01, Limits::Automatic}},
    {"bigotimes", {0x2A02, Limits::Automatic}}, {"bigodot", {0x2A00, Limits::Automatic}},
    {"biguplus", {0x2A04, Limits::Automatic}}, {"bigsqcup", {0x2A06, Limits::Automatic}},
};

// A bare list checked by is_function_name, since a function name needs no value beyond itself.
constexpr std::string_view kFunctionNames[] = {
    "lim", "limsup", "liminf", "sup",    "inf",    "max",    "min", "sin", "cos",
    "tan", "cot",    "sec",    "csc",    "sinh",   "cosh",   "tanh", "coth", "arcsin",
    "arccos", "arctan", "log", "ln",     "lg",     "exp",    "det", "gcd", "deg",
    "dim", "hom",    "ker",    "arg",    "Pr",     "argmax", "argmin",
};

// mathcal and mathscr both give Script, so the two look the same.
constexpr Entry<MathStyle> kFontCommands[] = {
    {"mathrm", MathStyle::Roman},          {"mathbf", MathStyle::Bold},
    {"mathit", MathStyle::Italic},         {"mathbfit", MathStyle::BoldItalic},
    {"mathbb", MathStyle::DoubleStruck},   {"mathcal", MathStyle::Script},
    {"mathscr", MathStyle::Script},        {"mathfrak", MathStyle::Fraktur},
    {"mathsf", MathStyle::SansSerif},      {"mathsfbf", MathStyle::SansSerifBold},
    {"mathtt", MathStyle::Monospace},
};

// wide is set only for widehat, widetilde and overline; overline shares Bar with bar and differs
// only in spanning the whole argument.
constexpr Entry<Accent> kAccents[] = {
    {"hat", {AccentShape::Hat, false}},       {"widehat", {AccentShape::Hat, true}},
    {"check", {AccentShape::Check, false}},   {"vec", {AccentShape::Arrow, false}},
    {"tilde", {AccentShape::Tilde, false}},   {"widetilde", {AccentShape::Tilde, true}},
    {"breve", {AccentShape::Breve, false}},   {"acute", {AccentShape::Acute, false}},
    {"grave", {AccentShape::Grave, false}},   {"dot", {AccentShape::Dot, false}},
    {"ddot", {AccentShape::DoubleDot, false}}, {"bar", {AccentShape::Bar, false}},
    {"overline", {AccentShape::Bar, true}},
};

// Widths are fractions of the size: at size 12, "," gives about 2 points and "quad" gives 12; the
// negative "!" takes width away.
constexpr Entry<float> kSpacing[] = {
    {" ", 0.25f},     {",", 0.16667f}, {":", 0.22222f}, {";", 0.27778f},
    {"!", -0.16667f}, {"quad", 1.0f},  {"qquad", 2.0f},
};

// Single-character names map to themselves, "." included, and a named form such as vert or lbrace
// maps to the same code point as its character.
constexpr Entry<char32_t> kDelimiters[] = {
    {"(", U'('},           {")", U')'},           {"[", U'['},         {"]", U']'},
    {"{", U'{'},           {"}", U'}'},           {"/", U'/'},         {"|", U'|'},
    {".", U'.'},           {"vert", 0x007C},      {"Vert", 0x2016},    {"lbrace", 0x007B},
    {"rbrace", 0x007D},    {"langle", 0x27E8},    {"rangle", 0x27E9},  {"lceil", 0x2308},
    {"rceil", 0x2309},     {"lfloor", 0x230A},    {"rfloor", 0x230B},  {"uparrow", 0x2191},
    {"downarrow", 0x2193}, {"backslash", 0x005C},
};

// cases has only a left brace and aligns its cells left; every matrix here centres its cells, and
// all six set delimited.
constexpr Entry<Environment> kEnvironments[] = {
    {"cases", {U'{', kNoDelimiter, CellAlign::Left, true}},
    {"pmatrix", {U'(', U')', CellAlign::Center, true}},
    {"bmatrix", {U'[', U']', CellAlign::Center, true}},
    {"Bmatrix", {U'{', U'}', CellAlign::Center, true}},
    {"vmatrix", {U'|', U'|', CellAlign::Center, true}},
    {"Vmatrix", {0x2016, 0x2016, CellAlign::Center, true}},
};
// What find_environment returns for any name not in the table: no delimiters, centred cells, and
// delimited false.
constexpr Environment kPlainMatrix{kNoDelimiter, kNoDelimiter, CellAlign::Center, false};

}  // namespace

std::optional<ListCommand> find_list_command(std::string_view name) {
  // The explicit template argument is needed: an array cannot deduce a std::span<const
  // Entry<Value>> parameter, but it converts to one once Value is given.
  return find<ListCommand>(kListCommands, name);
}

std::optional<Construct> find_construct(std::string_view name) {
  return find<Construct>(kConstructs, name);
}

// Large operators and function names live in their own tables, so this lookup does not find them.
std::optional<Symbol> find_symbol(std::string_view name) {
  return find<Symbol>(kSymbols, name);
}

std::optional<LargeOperator> find_large_operator(std::string_view name) {
  return find<LargeOperator>(kLargeOperators, name);
}

bool is_function_name(std::string_view name) {
  // Exact match only, so "arg" does not match "argmax" and the reverse.
  return std::find(std::begin(kFunctionNames), std::end(kFunctionNames), name) !=
         std::end(kFunctionNames);
}

std::optional<MathStyle> find_font_command(std::string_view name) {
  return find<MathStyle>(kFontCommands, name);
}

std::optional<Accent> find_accent(std::string_view name) { return find<Accent>(kAccents, name); }

// An empty result means the name is not a spacing command; no listed width is zero.
std::optional<float> find_spacing(std::string_view name) { return find<float>(kSpacing, name); }

std::optional<char32_t> delimiter(std::string_view name) {
  return find<char32_t>(kDelimiters, name);
}

Environment find_environment(std::string_view name) {
  // value_or turns a miss into kPlainMatrix, so a misspelled environment name still lays out, as
  // an undelimited centred matrix.
  return find<Environment>(kEnvironments, name).value_or(kPlainMatrix);
}

}  // namespace kestrine::math
