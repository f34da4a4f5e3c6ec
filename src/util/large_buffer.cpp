#include "util/large_buffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace kestrine {
namespace {

constexpr size_t kHugePageBytes = size_t{1} << 21;
// Below a few huge pages the alignment would waste more than the faults cost.
constexpr size_t kHugePageThreshold = 4 * kHugePageBytes;

}  // namespace

void FreeDeleter::operator()(void* memory) const { std::free(memory); }

void* allocate_large(size_t bytes) {
  if (bytes < kHugePageThreshold) {
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
  size_t rounded = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (rounded < bytes) throw std::bad_alloc();
  void* memory = std::aligned_alloc(kHugePageBytes, rounded);
  if (memory == nullptr) throw std::bad_alloc();
  // Advice only: a kernel without transparent huge pages ignores it.
  madvise(memory, rounded, MADV_HUGEPAGE);
  return memory;
}

}  // namespace kestrine
