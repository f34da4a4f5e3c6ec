#include "numerics/stitch.h"

#include <bit>
#include <climits>
#include <cmath>
#include <limits>

namespace kestrine::numerics {
namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();
// Edge keys are below 2 w h, so this value never names a real edge and can mark free slots.
constexpr uint64_t kFreeSlot = std::numeric_limits<uint64_t>::max();
// A segment's two ends each add the key of their edge to the index.
constexpr size_t kKeysPerSegment = 2;
// Fibonacci hashing spreads the keys of neighbouring edges, which are nearly consecutive.
constexpr uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;

// Edge key -> the first and second segment seen with it. Open addressing with linear probing
// in a table kept at most half full; a key is never shared by more than the two cells on
// either side of its edge.
class EdgeIndex {
 public:
  struct Entry {
    uint64_t key = kFreeSlot;
    size_t first = kNone;
    size_t second = kNone;
  };

  explicit EdgeIndex(size_t keys) : bits_(slot_bits(keys)), slots_(size_t{1} << bits_) {}

  // log2 of the table size for `keys` keys: at least twice as many slots as keys.
  static int slot_bits(size_t keys) { return std::bit_width(keys * 2 | 1); }

  void add(uint64_t key, size_t segment) {
    Entry& entry = slots_[position(key)];
    if (entry.key == kFreeSlot) {
      entry = Entry{key, segment, kNone};
    } else if (entry.second == kNone) {
      entry.second = segment;
    }
  }

  // The entry of a key that was added.
  const Entry& find(uint64_t key) const { return slots_[position(key)]; }

 private:
  // The slot holding `key`, or the free slot where it belongs.
  size_t position(uint64_t key) const {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>((key * kHashMultiplier) >> (64 - bits_));
    while (slots_[i].key != key && slots_[i].key != kFreeSlot) i = (i + 1) & mask;
    return i;
  }

  int bits_;
  std::vector<Entry> slots_;
};

bool shared(const EdgeIndex& index, uint64_t key) { return index.find(key).second != kNone; }

class Stitcher {
 public:
  Stitcher(std::span<const IsoSeg> segments, uint32_t level)
      : segments_(segments),
        level_(level),
        used_(segments.size(), false),
        index_(segments.size() * kKeysPerSegment) {
    for (size_t s = 0; s < segments.size(); ++s) {
      index_.add(segments[s].first_key, s);
      index_.add(segments[s].second_key, s);
    }
  }

  std::vector<PolylineRecord> run() {
    for (size_t s = 0; s < segments_.size(); ++s) {
      if (used_[s]) continue;
      const IsoSeg& seg = segments_[s];
      if (!shared(index_, seg.first_key)) {
        walk(s, seg.first_key);
      } else if (!shared(index_, seg.second_key)) {
        walk(s, seg.second_key);
      }
    }
    for (size_t s = 0; s < segments_.size(); ++s) {
      if (!used_[s]) walk(s, segments_[s].first_key);
    }
    return std::move(records_);
  }

 private:
  // Follows the chain from segment `start`, entered through edge `start_key`, until it comes
  // back to that edge (closed) or finds no unused segment across the next edge (open).
  void walk(size_t start, uint64_t start_key) {
    PolylineRecord record{level_, false, {}};
    size_t current = start;
    uint64_t entered = start_key;
    record.points.push_back(end_on(segments_[start], start_key));
    for (;;) {
      used_[current] = true;
      const IsoSeg& seg = segments_[current];
      const bool entered_first = seg.first_key == entered;
      const uint64_t exit_key = entered_first ? seg.second_key : seg.first_key;
      if (exit_key == start_key) {
        record.closed = true;  // the first point is not repeated
        break;
      }
      record.points.push_back(entered_first ? seg.second : seg.first);
      const EdgeIndex::Entry& across = index_.find(exit_key);
      size_t next = kNone;
      if (!used_[across.first]) {
        next = across.first;
      } else if (across.second != kNone && !used_[across.second]) {
        next = across.second;
      }
      if (next == kNone) break;
      current = next;
      entered = exit_key;
    }
    records_.push_back(std::move(record));
  }

  static GridPoint end_on(const IsoSeg& seg, uint64_t key) {
    return seg.first_key == key ? seg.first : seg.second;
  }

  std::span<const IsoSeg> segments_;
  uint32_t level_;
  std::vector<bool> used_;
  EdgeIndex index_;
  std::vector<PolylineRecord> records_;
};

}  // namespace

std::vector<PolylineRecord> stitch_polylines(std::span<const IsoSeg> segments, uint32_t level) {
  return Stitcher(segments, level).run();
}

double stitch_scratch_bytes(size_t segments) {
  const double slots = std::ldexp(1.0, EdgeIndex::slot_bits(segments * kKeysPerSegment));
  // One bit per segment marks it used.
  return slots * sizeof(EdgeIndex::Entry) + static_cast<double>(segments) / CHAR_BIT;
}

}  // namespace kestrine::numerics
