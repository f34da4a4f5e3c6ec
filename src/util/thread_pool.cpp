#include "util/thread_pool.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

namespace kestrine {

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
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, grain),
                    [&](const tbb::blocked_range<size_t>& r) { body(r.begin(), r.end()); },
                    tbb::simple_partitioner());
}

WorkerLimit::WorkerLimit(size_t workers)
    : control_(new tbb::global_control(tbb::global_control::max_allowed_parallelism,
                                       workers == 0 ? 1 : workers)) {}

WorkerLimit::~WorkerLimit() { delete static_cast<tbb::global_control*>(control_); }

}  // namespace kestrine
