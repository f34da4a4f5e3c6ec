// The guards for outputs whose size follows from counts the caller chose (bin counts, tick
// targets, upsampling factors, numbers of levels). They run before anything is allocated, so an
// absurd request fails with a clear message instead of exhausting memory.
//
// check_alloc is a fixed cap on one native array, kept for the outputs whose refusal message is
// part of the interface. check_available compares a whole request with the memory the process
// can still take (not with physical memory, most of which may belong to others or lie beyond a
// container's limit), which is what decides whether it can succeed. The whole request is the
// library's own arrays plus what its caller will build from each entry of the result: the
// binding layer passes its per-entry cost in, so one check, in the library that allocates,
// covers both. MemoryBudget does the same for outputs whose size shows only while they are made.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "util/limits.h"

namespace kestrine {

// Outputs above this many bytes are refused by check_alloc; exactly this many is allowed.
inline constexpr double kAllocByteLimit = 4e9;

// Throws MemoryLimit when `bytes` exceeds kOutputByteLimit (exactly that many is allowed). `what`
// names the function, `detail` describes the requested shape.
void check_alloc(std::string_view what, std::string_view detail, double bytes);

// Names a request in the refusals of check_available and MemoryBudget.
struct MemoryRequest {
  std::string_view what;    // the function, "hist2d"
  std::string request;      // what was asked for, "22135 x 22135 bins"
  std::string_view advice;  // the argument to change, "reduce nx and ny"
};

// Throws MemoryLimit when `bytes` (a float, so that absurd requests cannot wrap) exceed the
// memory available to the process. The message reads "<what> would need X GB for <request>,
// more than the Y GB of memory available; <advice>".
void check_available(const MemoryRequest& request, double bytes);

// The message of an allocation that failed without a message of its own, in the words of the
// refusals above: "<what> ran out of the Y GB of memory available; <advice>".
std::string out_of_memory_message(std::string_view what);

// A byte allowance shared by the workers of one call whose output size is not known in
// advance. Workers charge what they are about to hold before they allocate it and refund scratch
// memory once they free it; the charge that takes the total past the memory available throws
// MemoryLimit, so the call fails early instead of under the kernel's out-of-memory killer. The
// available memory is read once, when the total first passes kUncheckedBytes.
class MemoryBudget {
 public:
  explicit MemoryBudget(MemoryRequest request);
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Thread-safe. The message reads "<what> ran out of the Y GB of memory available while
  // building <request>; <advice>".
  void charge(double bytes);
  void refund(double bytes) noexcept;

 private:
  double limit();

  MemoryRequest request_;
  std::atomic<double> held_{0.0};
  std::once_flag read_once_;
  double available_ = 0.0;
};

}  // namespace kestrine
