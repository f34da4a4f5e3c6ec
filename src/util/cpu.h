// What the processor offers beyond the x86-64 baseline, for code that picks its vector loops at
// run time.
#pragma once

namespace kestrine {

// Whether the processor has AVX2; asked once.
inline bool has_avx2() {
  static const bool found = __builtin_cpu_supports("avx2");
  return found;
}

}  // namespace kestrine
