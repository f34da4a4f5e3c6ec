/*
 * Wraps memory the caller owns in Blend2D images and starts drawing contexts on them, turning any
 * failed result code into std::bad_alloc; each context gets the tighter curve flattening
 * tolerance.
 */
#include "render_raster/canvas.h"

#include <new>

namespace kestrine::raster {

BLImage wrap_pixels(void* data, int width, int height, BLFormat format, intptr_t stride) {
  BLImage image;
  if (image.createFromData(width, height, format, data, stride) != BL_SUCCESS) {
    throw std::bad_alloc();
  }
  return image;
}

void begin_drawing(BLContext& ctx, BLImage& image) {
  if (ctx.begin(image) != BL_SUCCESS) throw std::bad_alloc();
  ctx.setFlattenTolerance(kCurveFlatness);
}

}  // namespace kestrine::raster
