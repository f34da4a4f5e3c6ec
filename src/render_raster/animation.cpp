#include "render_raster/animation.h"

#include <string>

#include "codec/apng_encode.h"
#include "codec/gif_encode.h"
#include "render_raster/png_export.h"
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

std::vector<uint8_t> render_gif(const std::vector<const core::Scene*>& scenes, double scale,
                                uint16_t delay_cs, bool infinite) {
  // A frame too large for the format is refused before anything is drawn: drawing it first
  // could take minutes for nothing.
  if (!scenes.empty()) {
    const PixelSize first = page_pixel_size(*scenes.front(), scale);
    codec::check_gif_size(first.width, first.height);
  }
  std::vector<Pixmap> frames = render_frames(scenes, scale);
  check_frame_sizes(frames, false);
  return codec::encode_gif(std::move(frames), delay_cs, infinite);
}

std::vector<uint8_t> render_apng(const std::vector<const core::Scene*>& scenes, double dpi,
                                 uint16_t delay_num, uint16_t delay_den, bool infinite) {
  const double resolution = effective_dpi(dpi);
  std::vector<Pixmap> frames = render_frames(scenes, resolution / 72.0);
  check_frame_sizes(frames, true);
  const uint32_t width = frames[0].width;
  const uint32_t height = frames[0].height;
  return codec::encode_apng(std::move(frames), width, height, resolution, delay_num, delay_den,
                     infinite);
}

}  // namespace kestrine::raster
