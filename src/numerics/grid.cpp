/*
 * Checks that a flat array of `count` values can hold a w x h grid, and throws ValueError, with
 * messages led by `name`, when the shape overflows or the values fall short.
 */
#include "numerics/grid.h"

#include <string>

#include "util/checked_size.h"
#include "util/errors.h"

namespace kestrine::numerics {

void check_grid(uint64_t count, uint64_t w, uint64_t h, std::string_view name) {
  const std::string shape = std::to_string(w) + "x" + std::to_string(h);
  const auto product = checked_mul(w, h);
  if (!product) throw ValueError(std::string(name) + ": grid shape " + shape + " overflows");
  const uint64_t cells = *product;
  // Extra values pass; only too few fail. For example, w=3 and h=2 need 6, so count 5 throws.
  if (count < cells) {
    throw ValueError(std::string(name) + ": grid is " + shape + " = " + std::to_string(cells) +
                     " values but only " + std::to_string(count) +
                     " were given; rows must all be the same length");
  }
}

}  // namespace kestrine::numerics
