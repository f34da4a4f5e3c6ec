// Font files told apart by their content, for the writers that embed them.
//
// A scene's runs may hold one font file in several buffers (a file that was loaded again, or the
// same bytes passed twice), and an export that keyed its fonts by buffer would embed one copy
// per buffer. So the vector writers number files by content: a buffer seen before is found by
// its address alone; a new one is hashed once and compared byte for byte with the files of the
// same hash (vector equality compares sizes first), and only new content gets a new number.
// Every buffer seen is kept alive here, so that its address cannot come to stand for other
// bytes while the table lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/glyphs.h"

namespace kestrine::core {

class FontFiles {
 public:
  // The number of the content of `bytes` (not null), numbering new content from 0 in order of
  // first sight, and whether the content was new.
  std::pair<size_t, bool> insert(const SharedBytes& bytes);
  // The number of the content of `bytes`, or nothing when that buffer was never inserted.
  std::optional<size_t> find(const SharedBytes& bytes) const;

 private:
  struct Seen {
    SharedBytes bytes;
    size_t number;
  };

  std::optional<size_t> find_content(const std::vector<uint8_t>& bytes, size_t hash) const;

  std::unordered_map<const std::vector<uint8_t>*, Seen> by_address_;
  std::unordered_multimap<size_t, size_t> by_hash_;  // content hash -> number
  std::vector<SharedBytes> files_;                    // by number: the first buffer of each
};

}  // namespace kestrine::core
