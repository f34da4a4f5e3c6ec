/*
 * Turns byte counts into MemoryLimit errors whose messages name the operation and give advice.
 * check_alloc compares against the fixed kOutputByteLimit. check_available compares against the
 * memory available at the time of the call. A MemoryBudget keeps a running total, charged and
 * refunded as a build proceeds, and compares it with available memory read once per budget.
 */
#include "util/alloc_guard.h"

#include <utility>

#include "util/available_memory.h"
#include "util/errors.h"
#include "util/number_format.h"

namespace kestrine {
namespace {

// One decimal place: 2.5e9 bytes reads "2.5 GB".
std::string gigabytes(double bytes) { return fixed_decimals(bytes / 1e9, 1) + " GB"; }

}  // namespace

void check_alloc(std::string_view what, std::string_view detail, double bytes) {
  if (!(bytes > kOutputByteLimit)) return;
  std::string message(what);
  message += " would allocate ";
  message += detail;
  message += " (";
  message += fixed_decimals(bytes / 1e9, 1);
  message += " GB, limit ";
  message += fixed_decimals(kOutputByteLimit / 1e9, 0);
  message += " GB); reduce the resolution or the bin count";
  throw MemoryLimit(message);
}

void check_available(const MemoryRequest& request, double bytes) {
  // Requests up to kUncheckedBytes skip the query for available memory altogether.
  if (bytes <= kUncheckedBytes) return;
  const double available = available_memory();
  if (bytes <= available) return;
  std::string message(request.what);
  message += " would need " + gigabytes(bytes) + " for " + request.request;
  message += ", more than the " + gigabytes(available) + " of memory available; ";
  message += request.advice;
  throw MemoryLimit(message);
}

std::string out_of_memory_message(std::string_view what) {
  std::string message(what);
  message += " ran out of the " + gigabytes(available_memory()) + " of memory available; ";
  message += "pass it less data at a time, or free memory";
  return message;
}

MemoryBudget::MemoryBudget(MemoryRequest request) : request_(std::move(request)) {}

void MemoryBudget::charge(double bytes) {
  // fetch_add returns the earlier total, so `held` includes this charge; a charge that throws
  // stays counted in `held_`.
  const double held = held_.fetch_add(bytes) + bytes;
  // Totals up to kUncheckedBytes never call limit(), so available memory is first read only once a
  // budget grows past it.
  if (held <= kUncheckedBytes || held <= limit()) return;
  std::string message(request_.what);
  message += " ran out of the " + gigabytes(limit()) + " of memory available while building ";
  message += request_.request + "; ";
  message += request_.advice;
  throw MemoryLimit(message);
}

// noexcept, so a refund can run while an exception unwinds.
void MemoryBudget::refund(double bytes) noexcept { held_.fetch_sub(bytes); }

double MemoryBudget::limit() {
  // Available memory is read at first need and then stays fixed for the life of the budget, even
  // if the host's free memory changes.
  std::call_once(read_once_, [this] { available_ = available_memory(); });
  return available_;
}

}  // namespace kestrine
