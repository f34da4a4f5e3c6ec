#include "render_raster/animation.h"

#include <string>

#include "render_raster/render.h"
#include "util/alloc_guard.h"
#include "util/errors.h"
#include "util/thread_pool.h"

namespace kestrine::raster {

std::vector<Pixmap> render_frames(const std::vector<const core::Scene*>& scenes, double scale) {
  if (scenes.empty()) throw ValueError("animation needs at least one frame");
  // Every frame is held until the encoder has taken it, so a long animation of large frames
  // fails with MemoryError as soon as the frames made so far exceed the memory available,
  // instead of under the kernel's out-of-memory killer.
  MemoryBudget budget({"animation export", "the frames of " + std::to_string(scenes.size()) +
                                               " scenes", "export fewer scenes or reduce the dpi"});
  std::vector<Pixmap> frames(scenes.size());
  parallel_for_each_index(scenes.size(), [&](size_t i) {
    frames[i] = render_pixmap(*scenes[i], false, scale);
    budget.charge(static_cast<double>(frames[i].byte_size()));
  });
  return frames;
}

void check_frame_sizes(const std::vector<Pixmap>& frames, bool name_the_frame) {
  const Pixmap& first = frames.front();
  for (size_t i = 0; i < frames.size(); ++i) {
    const Pixmap& frame = frames[i];
    if (frame.width == first.width && frame.height == first.height) continue;
    std::string message = "every animation frame must be " + std::to_string(first.width) +
                          " x " + std::to_string(first.height) + " px, got " +
                          std::to_string(frame.width) + " x " + std::to_string(frame.height);
    if (name_the_frame) message += " at frame " + std::to_string(i);
    throw ValueError(message);
  }
}

}  // namespace kestrine::raster
