// The process-wide worker pool. oneTBB builds it lazily on first use; every parallel stage of the
// module (raster bands, PNG row filtering and slice compression, animation frames) runs on it.
// The pool is an arena of the module's own, so its cap touches no other oneTBB user of the
// process. A caller blocks only on its own work, so exports started from several Python threads share
// the workers instead of queueing behind each other. The environment variable
// KESTRINE_NUM_THREADS, read at first use, caps the number of workers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace kestrine {

// Items per task of a loop over many small items (pixels, values): enough that handing out
// the work costs nothing next to the work itself.
inline constexpr size_t kTaskItems = 1 << 16;

// How many rows of `row_length` items make a task of about kTaskItems items (at least one).
inline size_t rows_per_task(size_t row_length) {
  return row_length >= kTaskItems ? 1 : kTaskItems / (row_length == 0 ? 1 : row_length);
}

// How many threads the module's work runs on: the pool's cap, or a WorkerLimit's while one lives.
size_t worker_count();

// Runs body(i) for every i in [0, count), splitting the range recursively down to single
// indices across the pool; returns when all are done. An exception thrown by a body is
// rethrown here after the others finish.
void parallel_for_each_index(size_t count, const std::function<void(size_t)>& body);

// Like parallel_for_each_index, but hands out [begin, end) ranges of about `grain` indices.
void parallel_for_ranges(size_t count, size_t grain,
                         const std::function<void(size_t begin, size_t end)>& body);

// Limits the module's work to `workers` threads while the object lives (benchmarks and checks
// compare one worker against all of them in one run). One at a time, on one thread.
class WorkerLimit {
 public:
  explicit WorkerLimit(size_t workers);
  ~WorkerLimit();
  WorkerLimit(const WorkerLimit&) = delete;
  WorkerLimit& operator=(const WorkerLimit&) = delete;

 private:
  struct Arena;
  std::unique_ptr<Arena> arena_;
};

}  // namespace kestrine
