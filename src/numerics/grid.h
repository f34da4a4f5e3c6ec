// The sampled field shared by the contour functions: w x h values in row-major order.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrine::numerics {

// Throws ValueError when w x h overflows or more values are needed than were given. `name`
// is the calling function's name, which starts each message.
void check_grid(uint64_t count, uint64_t w, uint64_t h, std::string_view name);

}  // namespace kestrine::numerics
