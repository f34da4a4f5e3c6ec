// The common front of the animation exports (animated GIF and APNG).
//
// Every frame is rendered before any is encoded. Frames render in parallel on the worker pool,
// one task per frame, and a large frame may band in parallel inside its task; the frames land in
// slots indexed by their place in the list, so the result is the same at every worker count.
// Rendering first costs memory (all frames are held at once) but keeps the failure order simple:
// a frame that cannot be rendered is reported before any size mismatch, and the encoders only
// ever see complete frames of one size. Frames are rendered on the opaque white page, so their
// premultiplied bytes are their straight RGBA bytes and neither encoder converts alpha.
#pragma once

#include <cstdint>
#include <vector>

#include "core/scene.h"
#include "render_raster/pixmap.h"

namespace kestrine::raster {

// Renders every scene at `scale` on the white page, in parallel, in list order. Throws
// ValueError for an empty list and the render's message when a frame cannot be rendered, and
// MemoryLimit when the frames exceed the memory available.
std::vector<Pixmap> render_frames(const std::vector<const core::Scene*>& scenes, double scale);

// Throws ValueError "every animation frame must be W x H px, got w x h" for the first frame whose
// size differs from frame 0's; `name_the_frame` appends " at frame <index>".
void check_frame_sizes(const std::vector<Pixmap>& frames, bool name_the_frame);

// Renders every scene at `scale` device pixels per point and encodes the frames as an animated
// GIF, each shown for `delay_cs` hundredths of a second; `infinite` loops forever, else the
// animation plays once. Throws ValueError for an empty list, a frame that cannot be rendered,
// a frame side above the GIF limit, frames of differing sizes and an encoder failure.
std::vector<uint8_t> render_gif(const std::vector<const core::Scene*>& scenes, double scale,
                                uint16_t delay_cs, bool infinite);

// Renders every scene at `dpi` (72 when not finite and positive) and encodes the frames as APNG.
// Throws ValueError for an empty list, a frame that cannot be rendered and frames of differing
// sizes.
std::vector<uint8_t> render_apng(const std::vector<const core::Scene*>& scenes, double dpi,
                                 uint16_t delay_num, uint16_t delay_den, bool infinite);

}  // namespace kestrine::raster
