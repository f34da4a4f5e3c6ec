// A process-wide map behind its own lock that is emptied, not grown, once it holds its limit.
//
// For caches whose entries are cheap to make again but hold memory while they are kept (opened
// faces and font metrics keep their font bytes alive): a session uses a handful of entries, and
// a process that churns through many more starts over instead of collecting them. Values are
// copied out, and are made by the caller outside the lock, so a slow entry never holds up the
// threads that need ones already made; two threads making the same entry both make it and the
// first one stored stays.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace kestrine {

template <class Key, class Value>
class BoundedCache {
 public:
  explicit BoundedCache(size_t limit) : limit_(limit) {}

  std::optional<Value> find(const Key& key) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
  }

  // Stores `value` under `key` unless an entry is there already; returns the stored entry.
  Value insert(const Key& key, Value value) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found != entries_.end()) return found->second;
    if (entries_.size() >= limit_) entries_.clear();
    return entries_.emplace(key, std::move(value)).first->second;
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  const size_t limit_;
  mutable std::mutex mutex_;
  std::map<Key, Value> entries_;
};

}  // namespace kestrine
