// Number texts shared by messages and the vector writers. Both are exact: fixed decimals are
// rounded from the binary value with ties to even, and the shortest form reads back to the
// same double.
#pragma once

#include <string>

namespace kestrine {

// `value` with exactly `decimals` digits after the point ("6.4", "4", "0.125").
std::string fixed_decimals(double value, int decimals);

// The shortest decimal text that reads back as `value`, never in exponent form.
std::string shortest_decimal(double value);

}  // namespace kestrine
