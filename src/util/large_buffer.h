// Large uninitialised arrays for results that are written in full right away.
//
// Fresh memory costs one page fault per 4 KiB when first written, which for a result of tens of
// megabytes is a large share of the work. Arrays of several megabytes are therefore aligned to
// 2 MiB and offered to the kernel as huge pages: where it takes them, the faults drop by a
// factor of 512; where it does not, nothing changes. Blocks of a megabyte and more are also kept
// for reuse when freed (a few, up to 64 MiB in all), so a process exporting figure after figure
// takes its page buffers from the system once. Nothing is filled in advance, and a reused block
// holds what its last user left, so only trivial types are allowed and every element must be
// written before it is read.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

#include "util/checked_size.h"

namespace kestrine {

struct FreeDeleter {
  void operator()(void* memory) const;
};

template <class T>
using LargeArray = std::unique_ptr<T[], FreeDeleter>;

// `bytes` of uninitialised memory, released with FreeDeleter; throws std::bad_alloc.
void* allocate_large(size_t bytes);

template <class T>
LargeArray<T> large_array(size_t count) {
  static_assert(std::is_trivial_v<T>, "large arrays are not initialised");
  auto bytes = checked_mul(count, sizeof(T));
  if (!bytes) throw std::bad_alloc();
  return LargeArray<T>(static_cast<T*>(allocate_large(*bytes)));
}

}  // namespace kestrine
