#include "math/alphabets.h"

#include <algorithm>
#include <array>
#include <span>

namespace kestrine::math {
namespace {

struct Exception {
  char32_t from;
  char32_t to;
};

// Where each alphabet starts in the Mathematical Alphanumeric Symbols block (0: the style has
// no such alphabet), and the letters that Unicode had encoded earlier elsewhere.
struct Alphabet {
  char32_t capitals;
  char32_t smalls;
  char32_t digits;
  char32_t small_greek;
  std::span<const Exception> exceptions;
};

constexpr Exception kItalicExceptions[] = {{U'h', 0x210E}};
constexpr Exception kDoubleStruckExceptions[] = {
    {U'C', 0x2102}, {U'H', 0x210D}, {U'N', 0x2115}, {U'P', 0x2119},
    {U'Q', 0x211A}, {U'R', 0x211D}, {U'Z', 0x2124},
};
constexpr Exception kScriptExceptions[] = {
    {U'B', 0x212C}, {U'E', 0x2130}, {U'F', 0x2131}, {U'H', 0x210B}, {U'I', 0x2110}, {U'L', 0x2112},
    {U'M', 0x2133}, {U'R', 0x211B}, {U'e', 0x212F}, {U'g', 0x210A}, {U'o', 0x2134},
};
constexpr Exception kFrakturExceptions[] = {
    {U'C', 0x212D}, {U'H', 0x210C}, {U'I', 0x2111}, {U'R', 0x211C}, {U'Z', 0x2128},
};

// Indexed by MathStyle.
constexpr std::array<Alphabet, 11> kAlphabets{{
    {0x1D434, 0x1D44E, 0, 0x1D6FC, kItalicExceptions},  // default
    {0, 0, 0, 0, {}},                                    // roman: nothing maps
    {0x1D400, 0x1D41A, 0x1D7CE, 0, {}},                  // bold
    {0x1D434, 0x1D44E, 0, 0x1D6FC, kItalicExceptions},  // italic
    {0x1D468, 0x1D482, 0, 0, {}},                        // bold italic
    {0x1D538, 0x1D552, 0x1D7D8, 0, kDoubleStruckExceptions},
    {0x1D49C, 0x1D4B6, 0, 0, kScriptExceptions},
    {0x1D504, 0x1D51E, 0, 0, kFrakturExceptions},
    {0x1D5A0, 0x1D5BA, 0x1D7E2, 0, {}},  // sans-serif
    {0x1D5D4, 0x1D5EE, 0x1D7EC, 0, {}},  // sans-serif bold
    {0x1D670, 0x1D68A, 0x1D7F6, 0, {}},  // monospace
}};

constexpr char32_t kSmallAlpha = 0x03B1, kSmallOmega = 0x03C9;

bool in(char32_t code, char32_t first, char32_t last) { return code >= first && code <= last; }

// Besides the digits, the characters a body face is trusted to draw in math: any other
// non-letter comes from the symbol face or the math faces.
constexpr char32_t kTextSymbols[] = {
    U'!', U'%', U'\'', U'(', U')', U'+', U',', U'.', U'/', U':', U';', U'<', U'=', U'>', U'?',
    U'[', U'\\', U']', U'|', 0x00AC, 0x00B0, 0x00B1, 0x00B7, 0x00D7, 0x00F7, 0x2026, 0x2032,
    0x2033, 0x2190, 0x2192, 0x2194, 0x2202, 0x2212, 0x221E, 0x2248, 0x2260, 0x2261, 0x2264,
    0x2265,
};
constexpr char32_t kGreekSymbols[] = {0x03D1, 0x03D5, 0x03D6, 0x03F0, 0x03F1, 0x03F5};

template <class Table>
bool listed(const Table& table, char32_t code) {
  return std::find(std::begin(table), std::end(table), code) != std::end(table);
}

}  // namespace

char32_t map_to_alphabet(char32_t code, MathStyle style) {
  const Alphabet& alphabet = kAlphabets[static_cast<size_t>(style)];
  for (const Exception& exception : alphabet.exceptions) {
    if (exception.from == code) return exception.to;
  }
  if (alphabet.capitals != 0 && in(code, U'A', U'Z')) return alphabet.capitals + (code - U'A');
  if (alphabet.smalls != 0 && in(code, U'a', U'z')) return alphabet.smalls + (code - U'a');
  if (alphabet.digits != 0 && in(code, U'0', U'9')) return alphabet.digits + (code - U'0');
  if (alphabet.small_greek != 0 && in(code, kSmallAlpha, kSmallOmega)) {
    return alphabet.small_greek + (code - kSmallAlpha);
  }
  return code;
}

bool is_italic_letter(char32_t code) {
  return in(code, U'A', U'Z') || in(code, U'a', U'z') || in(code, kSmallAlpha, kSmallOmega);
}

bool is_math_letter(char32_t code) {
  return is_italic_letter(code) || in(code, 0x0391, 0x03A9) || listed(kGreekSymbols, code);
}

bool is_text_symbol(char32_t code) { return in(code, U'0', U'9') || listed(kTextSymbols, code); }

}  // namespace kestrine::math
