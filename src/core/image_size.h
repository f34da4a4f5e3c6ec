// The pixel size at which an image is prepared for its destination.
//
// Both kinds of output bring an image to about the size it is shown at before they use it: the
// raster renderer to its device size, which it then copies pixel for pixel, and the vector
// writers to the size they embed it at. Either way at most kMaxImagePixels are prepared.
//
// Why embedded images are sized this way. A vector document has no pixel grid of its own:
// viewers scale an embedded image to wherever it lands, and most smooth it bilinearly when they
// do. So the image is embedded at its native size unless one of two things holds. If the
// requested dpi needs fewer pixels than it has, it is reduced (area-averaged, or re-coloured from
// its field for a heatmap) so the document does not carry detail nobody can see. If each native
// pixel covers more than a point of the page, it is enlarged to the dpi with the same box filter,
// so that the viewer's smoothing blurs only the borders of already crisp blocks instead of whole
// pixels into one another.
#pragma once

#include <cstdint>
#include <optional>

#include "core/scene.h"
#include "util/limits.h"

namespace kestrine::core {

// The resolution of every export when the caller names none, and the one the vector writers size
// images for when the caller's is not a positive finite number.
inline constexpr double kDefaultDpi = 200;

struct TargetSize {
  uint32_t width;
  uint32_t height;
};

// The pixel size of an image shown over width x height device pixels (both finite and
// positive): each side rounded half away from zero to at least one pixel, then both reduced by
// one factor to at most kMaxImagePixels.
TargetSize limited_target_size(double width, double height);

// The pixel size at which the image of `node`, shown under `transform` (the product of the
// enclosing groups' transforms), is embedded in a document meant for `dpi`.
TargetSize embedded_image_size(const ImageNode& node, const Affine& transform, double dpi);

// The pixels of `node` as embedded, always as an RGBA buffer: its own (image_pixels), or
// resampled to embedded_image_size; nothing when its pixels cannot be used (a zero size, or
// neither a pixel buffer nor a field that holds the whole grid).
// Throws MemoryLimit when the resampling would not fit in the memory available.
std::optional<ImageData> embedded_pixels(const ImageNode& node, const Affine& transform,
                                         double dpi);

// The destination rectangle of an image node; fmin and fmax let a NaN edge give way.
struct ImageDestination {
  double x, y, w, h;
};
ImageDestination image_destination(const ImageNode& node);

}  // namespace kestrine::core
