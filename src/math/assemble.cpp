#include "math/assemble.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

namespace kestrine::math {
namespace {

// TeX's inter-atom spacing, rows the previous atom's class and columns the current one's, in
// the order Ord Op Bin Rel Open Close Punct Inner: 1, 2 and 3 are a thin, medium and thick space;
// a negative entry is that space only at level 0 (in text size, not in scripts).
constexpr std::array<std::array<int8_t, kAtomClassCount>, kAtomClassCount> kSpacing{{
    {0, 1, -2, -3, 0, 0, 0, -1},         // Ord
    {1, 1, 0, -3, 0, 0, 0, -1},          // Op
    {-2, -2, 0, 0, -2, 0, 0, -2},        // Bin
    {-3, -3, 0, 0, -3, 0, 0, -3},        // Rel
    {0, 0, 0, 0, 0, 0, 0, 0},            // Open
    {0, 1, -2, -3, 0, 0, 0, -1},         // Close
    {-1, -1, 0, -1, -1, -1, -1, -1},     // Punct
    {-1, 1, -2, -3, -1, 0, -1, -1},      // Inner
}};

// Entry e is |e| + 2 mu: a thin space 3 mu, a medium one 4 and a thick one 5, 18 mu to the em.
constexpr int kMuBeyondEntry = 2;
constexpr float kMuPerEm = 18;

bool leaves_bin_without_left_operand(std::optional<AtomClass> previous) {
  if (!previous) return true;
  switch (*previous) {
    case AtomClass::Op:
    case AtomClass::Bin:
    case AtomClass::Rel:
    case AtomClass::Open:
    case AtomClass::Punct:
      return true;
    default:
      return false;
  }
}

bool leaves_bin_without_right_operand(std::optional<AtomClass> next) {
  if (!next) return true;
  return *next == AtomClass::Rel || *next == AtomClass::Close || *next == AtomClass::Punct;
}

// The classes of the nearest items before and after index k that are not explicit spaces.
std::optional<AtomClass> class_before(const std::vector<Item>& items, size_t k) {
  for (size_t j = k; j > 0; --j) {
    if (!items[j - 1].explicit_space) return items[j - 1].atom_class;
  }
  return std::nullopt;
}

std::optional<AtomClass> class_after(const std::vector<Item>& items, size_t k) {
  for (size_t j = k + 1; j < items.size(); ++j) {
    if (!items[j].explicit_space) return items[j].atom_class;
  }
  return std::nullopt;
}

void demote_lonely_bins(std::vector<Item>& items) {
  for (size_t k = 0; k < items.size(); ++k) {
    Item& item = items[k];
    if (item.explicit_space || item.atom_class != AtomClass::Bin) continue;
    if (leaves_bin_without_left_operand(class_before(items, k)) ||
        leaves_bin_without_right_operand(class_after(items, k))) {
      item.atom_class = AtomClass::Ord;
    }
  }
}

}  // namespace

Layout assemble(std::vector<Item> items, int level, float size) {
  demote_lonely_bins(items);
  Hbuild row;
  std::optional<AtomClass> previous;
  for (Item& item : items) {
    if (item.explicit_space) {
      row.append(std::move(item.layout));
      previous.reset();
      continue;
    }
    if (previous) {
      const auto row_of = static_cast<size_t>(*previous);
      const int entry = kSpacing[row_of][static_cast<size_t>(item.atom_class)];
      if (entry != 0 && !(entry < 0 && level != 0)) {
        row.x += static_cast<float>(std::abs(entry) + kMuBeyondEntry) * size / kMuPerEm;
      }
    }
    previous = item.atom_class;
    row.append(std::move(item.layout));
  }
  return row.finish();
}

}  // namespace kestrine::math
