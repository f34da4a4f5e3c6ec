// Raster images inside SVG documents, embedded as base64 PNG data.
//
// Why they are sized this way. A vector document has no pixel grid of its own: viewers scale
// an embedded image to wherever it lands, and most smooth it bilinearly when they do. So the
// image is embedded at its native size unless one of two things holds. If the requested dpi
// needs fewer pixels than it has, it is reduced (area-averaged, or re-coloured from its field
// for a heatmap) so the document does not carry detail nobody can see. If each native pixel
// covers more than a point of the page, it is enlarged to the dpi with the same box filter, so
// that the viewer's smoothing blurs only the borders of already crisp blocks instead of whole
// pixels into one another. Either way at most kMaxImagePixels are embedded.
#pragma once

#include <optional>
#include <string>

#include "core/scene.h"
#include "render_raster/image_draw.h"

namespace kestrine::svg {

// The resolution images are sized for when the caller's is not a positive finite number.
inline constexpr double kDefaultDpi = 200;

// The pixel size at which the image of `node`, shown under `transform` (the product of the
// enclosing groups' transforms), is embedded in a document meant for `dpi`.
raster::TargetSize embedded_image_size(const core::ImageNode& node,
                                       const core::Affine& transform, double dpi);

// The pixels of `node` as embedded: its own, or resampled to embedded_image_size; nothing when
// its pixels cannot be used (a zero size, or a pixel buffer that does not hold the whole grid).
// Throws MemoryLimit when the resampling would not fit in the memory available.
std::optional<core::ImageData> embedded_pixels(const core::ImageNode& node,
                                               const core::Affine& transform, double dpi);

// Appends the <image> element of `node`, or nothing when its pixels cannot be used (a zero
// size, or a pixel buffer that does not hold the whole grid). Throws MemoryLimit when the
// resampling would not fit in the memory available.
void append_image_element(std::string& out, const core::ImageNode& node,
                          const core::Affine& transform, double dpi);

}  // namespace kestrine::svg
