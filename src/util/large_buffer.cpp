#include "util/large_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kestrine {
namespace {

constexpr size_t kHugePageBytes = size_t{1} << 21;
// Below a few huge pages the alignment would waste more than the faults cost.
constexpr size_t kHugePageThreshold = 4 * kHugePageBytes;

// Freed blocks of at least kReusedMinBytes are kept for the next request they fit, up to
// kReusedMaxBlocks blocks and kReusedMaxBytes in all. Every export renders and encodes a page
// into fresh buffers of several megabytes, and memory taken from the system costs a page fault
// and a cleared page per 4 KiB on first write: for a plain page, more than the export itself.
// A block serves a request of at least half its size, so a small request never pins a big one.
constexpr size_t kReusedMinBytes = size_t{1} << 20;
constexpr size_t kReusedMaxBlocks = 4;
constexpr size_t kReusedMaxBytes = size_t{64} << 20;

// The sanitizers check each block's lifetime, which reuse would hide.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReuse = false;
#else
constexpr bool kReuse = true;
#endif

void* fresh_block(size_t bytes, size_t& capacity) {
  if (bytes < kHugePageThreshold) {
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr) throw std::bad_alloc();
    capacity = bytes;
    return memory;
  }
  size_t rounded = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (rounded < bytes) throw std::bad_alloc();
  void* memory = std::aligned_alloc(kHugePageBytes, rounded);
  if (memory == nullptr) throw std::bad_alloc();
  // Advice only: a kernel without transparent huge pages ignores it.
  madvise(memory, rounded, MADV_HUGEPAGE);
  capacity = rounded;
  return memory;
}

struct Block {
  void* memory;
  size_t capacity;
};

// The blocks kept for reuse, and the capacity of each large block handed out.
class BlockCache {
 public:
  void* take(size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      auto fits = [&](const Block& b) { return b.capacity >= bytes && b.capacity / 2 <= bytes; };
      auto best = kept_.end();
      for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (fits(*it) && (best == kept_.end() || it->capacity < best->capacity)) best = it;
      }
      if (best != kept_.end()) {
        const Block block = *best;
        kept_.erase(best);
        kept_bytes_ -= block.capacity;
        handed_out_.emplace(block.memory, block.capacity);
        return block.memory;
      }
    }
    size_t capacity = 0;
    void* memory = fresh_block(bytes, capacity);
    std::lock_guard lock(mutex_);
    try {
      handed_out_.emplace(memory, capacity);
    } catch (...) {
      std::free(memory);
      throw;
    }
    return memory;
  }

  // Keeps or frees a block; false when it was not handed out by take().
  bool give_back(void* memory) {
    std::lock_guard lock(mutex_);
    const auto it = handed_out_.find(memory);
    if (it == handed_out_.end()) return false;
    const size_t capacity = it->second;
    handed_out_.erase(it);
    if (kept_.size() < kReusedMaxBlocks && kept_bytes_ + capacity <= kReusedMaxBytes) {
      kept_.push_back({memory, capacity});
      kept_bytes_ += capacity;
    } else {
      std::free(memory);
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<Block> kept_;
  size_t kept_bytes_ = 0;
  std::unordered_map<void*, size_t> handed_out_;
};

// Never destroyed: blocks may be given back by threads that outlive static destruction.
BlockCache& block_cache() {
  static BlockCache* cache = new BlockCache;
  return *cache;
}

}  // namespace

void FreeDeleter::operator()(void* memory) const {
  if (memory == nullptr) return;
  if (kReuse && block_cache().give_back(memory)) return;
  std::free(memory);
}

void* allocate_large(size_t bytes) {
  if (kReuse && bytes >= kReusedMinBytes) return block_cache().take(bytes);
  size_t capacity = 0;
  return fresh_block(bytes, capacity);
}

}  // namespace kestrine
