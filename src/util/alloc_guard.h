// The one size guard for outputs whose size follows from counts the caller chose (bin counts,
// upsampling factors). It runs before anything is allocated, so an absurd request fails with a
// clear message instead of exhausting memory.
#pragma once

#include <string_view>

namespace kestrine {

// Outputs above this many bytes are refused; exactly this many is allowed.
inline constexpr double kAllocByteLimit = 4e9;

// Throws MemoryLimit when `bytes` exceeds kAllocByteLimit. `what` names the function,
// `detail` describes the requested shape.
void check_alloc(std::string_view what, std::string_view detail, double bytes);

}  // namespace kestrine
