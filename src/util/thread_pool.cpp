#include "util/thread_pool.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace kestrine {
namespace {

// Caps the pool, like OMP_NUM_THREADS: a user running one process per core (batch rendering,
// process pools) keeps each process to its share. Read once, at the pool's first use; a value
// that is not a positive whole number is ignored.
constexpr const char* kWorkersVariable = "KESTRINE_NUM_THREADS";

std::optional<size_t> workers_setting() {
  const char* text = std::getenv(kWorkersVariable);
  if (text == nullptr) return std::nullopt;
  const std::string_view digits(text);
  size_t workers = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), workers);
  if (error != std::errc() || end != digits.data() + digits.size() || workers == 0) {
    return std::nullopt;
  }
  return workers;
}

void apply_workers_setting() {
  // Never destroyed: the cap holds for the life of the process, past any static destructor.
  static const tbb::global_control* cap = [] {
    auto workers = workers_setting();
    return workers ? new tbb::global_control(tbb::global_control::max_allowed_parallelism,
                                             *workers)
                   : nullptr;
  }();
  (void)cap;
}

}  // namespace

void parallel_for_each_index(size_t count, const std::function<void(size_t)>& body) {
  parallel_for_ranges(count, 1, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) body(i);
  });
}

void parallel_for_ranges(size_t count, size_t grain,
                         const std::function<void(size_t begin, size_t end)>& body) {
  if (count == 0) return;
  apply_workers_setting();
  if (grain == 0) grain = 1;
  if (count <= grain) {
    body(0, count);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, grain),
                    [&](const tbb::blocked_range<size_t>& r) { body(r.begin(), r.end()); },
                    tbb::simple_partitioner());
}

WorkerLimit::WorkerLimit(size_t workers)
    : control_(new tbb::global_control(tbb::global_control::max_allowed_parallelism,
                                       workers == 0 ? 1 : workers)) {}

WorkerLimit::~WorkerLimit() { delete static_cast<tbb::global_control*>(control_); }

}  // namespace kestrine
