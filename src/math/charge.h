// What a label's layout holds is charged to a budget as it is made, so that a label too long
// for the memory available fails with MemoryError instead of under the kernel's out-of-memory
// killer. Everything that grows with the label is charged before it is stored: its segments,
// each segment's characters, the atoms of every list, the cells of matrices, the names of
// unknown commands, what shaping holds, every drawing command with its glyphs or path, and the
// scene nodes made from them. Only shaping's peak is refunded, once the shaper has let its
// buffers go; lists freed early leave the budget room to spare.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "util/alloc_guard.h"

namespace kestrine::math {

// A vector that grows by doubling holds up to twice its entries, and three times while it
// moves them into a larger buffer, so each entry of a list is charged as that many records.
inline constexpr double kRecordsPerEntry = 3;

// The budget of one label's layout, which is made on one thread. Charges are summed in a plain
// number until they pass kUncheckedBytes; only then is the call's MemoryBudget made, which
// reads the memory available and names the call and the label when it refuses. An ordinary
// label thus costs an addition per charge, and neither a shared counter nor a message.
class LayoutBudget {
 public:
  // `what` names the call, `label` is its text; both must outlive the budget.
  LayoutBudget(std::string_view what, std::string_view label) : what_(what), label_(label) {}
  LayoutBudget(const LayoutBudget&) = delete;
  LayoutBudget& operator=(const LayoutBudget&) = delete;

  // Throws MemoryLimit: "<what> ran out of the Y GB of memory available while building the
  // layout of a label of N characters; shorten the label or split it into several".
  void charge(double bytes) {
    held_ += bytes;
    if (held_ > kUncheckedBytes || memory_budget_) charge_memory_budget(bytes);
  }
  void refund(double bytes) noexcept {
    held_ -= bytes;
    if (memory_budget_) memory_budget_->refund(bytes);
  }

 private:
  void charge_memory_budget(double bytes);

  std::string_view what_;
  std::string_view label_;
  double held_ = 0;
  std::optional<MemoryBudget> memory_budget_;
};

// Appends `entry` to `list`, first charging the records the list may hold for it.
template <class T>
void append_charged(std::vector<T>& list, T entry, LayoutBudget& budget) {
  budget.charge(kRecordsPerEntry * sizeof(T));
  list.push_back(std::move(entry));
}

}  // namespace kestrine::math
