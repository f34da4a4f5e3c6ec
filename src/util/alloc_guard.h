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

// For outputs without a fixed cap: throws MemoryLimit when `bytes` exceed the machine's physical
// memory, since such a result would get the process killed while being built instead of failing.
// The message reads "<what> would need X GB for <request>, more than this machine's Y GB of
// memory; <advice>".
void check_fits_in_memory(std::string_view what, std::string_view request, double bytes,
                          std::string_view advice);

}  // namespace kestrine
