// Number texts shared by messages and the vector writers. Both forms are exact: fixed decimals
// are rounded from the binary value with ties to even, and the shortest form reads back to the
// same value. Neither ever uses exponent form, and both name the non-finite values "NaN",
// "inf" and "-inf", which is what SVG and PDF readers and our messages expect. Messages about
// values far from any page use the compact form, which takes an exponent where that is shorter.
#pragma once

#include <cstdint>
#include <string>

namespace kestrine {

// Appends `value` with exactly `decimals` (>= 0) digits after the point ("6.4", "4", "0.125").
// A negative value that rounds to zero keeps its sign ("-0.000").
void append_fixed(std::string& out, double value, int decimals);

// The F3 form of the vector writers: three decimals.
inline void append_f3(std::string& out, double value) { append_fixed(out, value, 3); }

// Appends the shortest decimal that reads back as `value` ("640", "0.1", "0.0000001").
void append_shortest(std::string& out, double value);
// The same for single precision: 0.1f is "0.1", not the digits of its double.
void append_shortest(std::string& out, float value);

// Appends a colour as "#rrggbb" with lowercase hexadecimal digits.
void append_hex_rgb(std::string& out, uint8_t r, uint8_t g, uint8_t b);

// String forms of the above, for messages.
std::string fixed_decimals(double value, int decimals);
std::string shortest_decimal(double value);
// The shortest decimal that reads back as `value`, in exponent form where that is shorter
// ("1e+300", "10", "0.5"), and the non-finite names above.
std::string compact_decimal(double value);

}  // namespace kestrine
