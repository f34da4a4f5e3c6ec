/*
 * Numbers font buffers by content. insert checks the address map first; only an unseen buffer is
 * hashed and compared with the stored files of the same hash. files_ keeps the first buffer of
 * each number, and by_address_ keeps every buffer seen. find consults addresses only.
 */
#include "core/font_files.h"

#include <functional>
#include <string_view>

namespace kestrine::core {
namespace {

// Equal bytes always give equal hashes; find_content settles collisions by comparing the bytes.
size_t content_hash(const std::vector<uint8_t>& bytes) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

std::optional<size_t> FontFiles::find_content(const std::vector<uint8_t>& bytes,
                                              size_t hash) const {
  // Several numbers can share one hash, so each candidate is compared in full.
  const auto [begin, end] = by_hash_.equal_range(hash);
  for (auto it = begin; it != end; ++it) {
    if (*files_[it->second] == bytes) return it->second;
  }
  return std::nullopt;
}

std::pair<size_t, bool> FontFiles::insert(const SharedBytes& bytes) {
  if (const auto seen = by_address_.find(bytes.get()); seen != by_address_.end()) {
    return {seen->second.number, false};
  }
  const size_t hash = content_hash(*bytes);
  const std::optional<size_t> known = find_content(*bytes, hash);
  // A new number is files_.size() before the push, so numbers run 0, 1, 2 and so on.
  const size_t number = known.value_or(files_.size());
  if (!known) {
    files_.push_back(bytes);
    by_hash_.emplace(hash, number);
  }
  // Recorded even for known content, so inserting the same buffer again skips hashing.
  by_address_.emplace(bytes.get(), Seen{bytes, number});
  return {number, !known};
}

// A buffer whose bytes match an inserted one but that was never inserted itself gives nothing.
std::optional<size_t> FontFiles::find(const SharedBytes& bytes) const {
  const auto seen = by_address_.find(bytes.get());
  if (seen == by_address_.end()) return std::nullopt;
  return seen->second.number;
}

}  // namespace kestrine::core
