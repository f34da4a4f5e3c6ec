#include "util/thread_pool.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace kestrine {
namespace {

// Caps the pool, like OMP_NUM_THREADS: a user running one process per core (batch rendering,
// process pools) keeps each process to its share. Read once, at the pool's first use; a value
// that is not a positive whole number is ignored.
constexpr const char* kWorkersVariable = "KESTRINE_NUM_THREADS";

// `workers` clamped to [1, the cores this process may run on], as the int the arena takes. More
// workers than cores only contend, and oneTBB refuses a request far beyond them noisily (a
// warning on stderr) or, for huge ones, not safely at all.
int clamped_workers(size_t workers) {
  const size_t cores = static_cast<size_t>(tbb::info::default_concurrency());
  return static_cast<int>(std::clamp<size_t>(workers, 1, cores));
}

std::optional<size_t> workers_setting() {
  const char* text = std::getenv(kWorkersVariable);
  if (text == nullptr) return std::nullopt;
  const std::string_view digits(text);
  size_t workers = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), workers);
  // An overflowing number is still a very large cap: it means every core.
  if (error == std::errc::result_out_of_range) return SIZE_MAX;
  if (error != std::errc() || end != digits.data() + digits.size() || workers == 0) {
    return std::nullopt;
  }
  return workers;
}

// The module's own arena: the cap applies to our work only, never to another oneTBB user of
// the process. Never destroyed, so that no static destructor can run while a worker does.
tbb::task_arena& module_arena() {
  static tbb::task_arena* arena = [] {
    const std::optional<size_t> workers = workers_setting();
    // The arena's "automatic" is a constant without storage: read its value, never bind to it.
    const int concurrency = workers ? clamped_workers(*workers) : int{tbb::task_arena::automatic};
    return new tbb::task_arena(concurrency);
  }();
  return *arena;
}

// The arena of a WorkerLimit while one lives.
std::atomic<tbb::task_arena*> limited_arena{nullptr};

// Where the module's work runs. A call made from inside that arena (a nested stage) runs in
// place, so nesting never leaves it.
tbb::task_arena& work_arena() {
  tbb::task_arena* limited = limited_arena.load(std::memory_order_acquire);
  return limited != nullptr ? *limited : module_arena();
}

}  // namespace

size_t worker_count() { return static_cast<size_t>(work_arena().max_concurrency()); }

void parallel_for_each_index(size_t count, const std::function<void(size_t)>& body) {
  parallel_for_ranges(count, 1, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) body(i);
  });
}

void parallel_for_ranges(size_t count, size_t grain,
                         const std::function<void(size_t begin, size_t end)>& body) {
  if (count == 0) return;
  if (grain == 0) grain = 1;
  if (count <= grain) {
    body(0, count);
    return;
  }
  work_arena().execute([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, grain),
                      [&](const tbb::blocked_range<size_t>& r) { body(r.begin(), r.end()); },
                      tbb::simple_partitioner());
  });
}

struct WorkerLimit::Arena {
  tbb::task_arena arena;
};

WorkerLimit::WorkerLimit(size_t workers)
    : arena_(new Arena{tbb::task_arena(clamped_workers(workers))}) {
  limited_arena.store(&arena_->arena, std::memory_order_release);
}

WorkerLimit::~WorkerLimit() { limited_arena.store(nullptr, std::memory_order_release); }

}  // namespace kestrine
