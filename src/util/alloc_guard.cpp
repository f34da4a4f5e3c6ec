#include "util/alloc_guard.h"

#include <string>

#include "util/errors.h"
#include "util/number_format.h"

namespace kestrine {

void check_alloc(std::string_view what, std::string_view detail, double bytes) {
  if (!(bytes > kAllocByteLimit)) return;
  std::string message(what);
  message += " would allocate ";
  message += detail;
  message += " (";
  message += fixed_decimals(bytes / 1e9, 1);
  message += " GB, limit ";
  message += fixed_decimals(kAllocByteLimit / 1e9, 0);
  message += " GB); reduce the resolution or the bin count";
  throw MemoryLimit(message);
}

}  // namespace kestrine
