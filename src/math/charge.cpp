#include "math/charge.h"

#include <algorithm>
#include <string>

namespace kestrine::math {
namespace {

size_t character_count(std::string_view text) {
  // Every UTF-8 character has one byte that is not a continuation byte (10xxxxxx).
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  }));
}

}  // namespace

void LayoutBudget::charge_memory_budget(double bytes) {
  if (memory_budget_) {
    memory_budget_->charge(bytes);
    return;
  }
  memory_budget_.emplace(MemoryRequest{
      what_, "the layout of a label of " + std::to_string(character_count(label_)) + " characters",
      "shorten the label or split it into several"});
  memory_budget_->charge(held_);
}

}  // namespace kestrine::math
