#include "util/alloc_guard.h"

#include <unistd.h>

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

void check_fits_in_memory(std::string_view what, std::string_view request, double bytes,
                          std::string_view advice) {
  const double memory = static_cast<double>(sysconf(_SC_PHYS_PAGES)) *
                        static_cast<double>(sysconf(_SC_PAGE_SIZE));
  if (!(memory > 0.0) || bytes <= memory) return;
  std::string message(what);
  message += " would need " + fixed_decimals(bytes / 1e9, 1) + " GB for ";
  message += request;
  message += ", more than this machine's " + fixed_decimals(memory / 1e9, 1) + " GB of memory; ";
  message += advice;
  throw MemoryLimit(message);
}

}  // namespace kestrine
