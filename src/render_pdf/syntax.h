// The PDF object syntax our writers share: numbers, strings and UTF-16 text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrine::pdf {

// Appends a finite `value` rounded to `decimals` places, without trailing zeros, a trailing
// point or the sign of a zero ("1.5", "2", "0"). PDF has no exponent form and no names for
// non-finite values, so a NaN or an infinity here is a broken invariant (Panic): every caller
// checks its geometry first. An integral value beyond the range of PDF integers keeps a point
// ("3000000000.0"), so that readers take it as the real number it is.
void append_number(std::string& out, double value, int decimals);

// Appends a finite `value` in the shortest form that reads back as the same float, under the
// rules of append_number.
void append_float(std::string& out, float value);

// Appends `unit` as four uppercase hexadecimal digits, as hexadecimal strings hold it.
void append_hex_u16(std::string& out, uint16_t unit);

// Appends `utf8` as UTF-16BE in hexadecimal digits, without a byte-order mark; characters beyond
// the Basic Multilingual Plane become surrogate pairs and bytes that are not UTF-8 become U+FFFD.
void append_utf16be_hex(std::string& out, std::string_view utf8);

// Appends `utf8` as a PDF text string that no input can end early: a literal string with
// backslash and parentheses escaped when every character is printable ASCII, else a hexadecimal
// string of UTF-16BE text behind a byte-order mark.
void append_text_string(std::string& out, std::string_view utf8);

}  // namespace kestrine::pdf
