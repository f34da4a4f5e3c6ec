// What the painters of nodes draw on, and the two ways they draw on it: through the rasterizer,
// within a clip's rectangle, or straight into its pixels, through a clip's coverage.
#pragma once

#include <blend2d.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "render_raster/clip_mask.h"
#include "render_raster/device_box.h"
#include "render_raster/stamp.h"

namespace kestrine::raster {

// One image being painted: a tile of a band, or an opacity layer. `pixels` is its memory, in
// premultiplied native 32-bit ARGB words, for the painters that write pixels themselves.
struct Target {
  BLContext* ctx;
  uint32_t* pixels;
  size_t stride;  // in pixels
  int width;
  int height;
  Box whole() const { return {0, 0, width, height}; }
};

// The part of the target a drawing may touch: the target, within the mask's bounds.
inline Box drawable_area(const Target& target, const Mask* mask) {
  return mask != nullptr ? target.whole().intersect(mask->bounds()) : target.whole();
}

// Runs draw(ctx), which paints under the context's transform, on the target under `matrix`,
// within the rectangle of `mask` when there is one.
template <class Draw>
void paint_clipped(Target& target, const BLMatrix2D& matrix, const Mask* mask, Draw&& draw) {
  BLContext& ctx = *target.ctx;
  if (mask != nullptr) {
    ctx.save();
    ctx.resetTransform();
    ctx.clipToRect(mask->rect());
  }
  ctx.setTransform(matrix);
  draw(ctx);
  if (mask != nullptr) ctx.restore();
}

// Runs draw(pixels, coverage) straight on the target's pixels and the mask's coverage (null
// without a mask), after the rasterizer has finished what it was given.
template <class Draw>
void draw_into_pixels(Target& target, const Mask* mask, Draw&& draw) {
  target.ctx->flush(BL_CONTEXT_FLUSH_SYNC);
  const PixelTarget pixels{target.pixels, target.width, target.height, target.stride};
  std::optional<CoverageMask> coverage;
  if (mask != nullptr) {
    coverage = CoverageMask{mask->coverage(), static_cast<size_t>(target.width)};
  }
  draw(pixels, coverage ? &*coverage : nullptr);
}

}  // namespace kestrine::raster
