// The clips of groups on the raster.
//
// A clip is one of two kinds. A rectangle with its sides along the device axes (the clip of
// every plot area) is handed to the rasterizer's own rectangle clip, which cuts the geometry of
// each drawing exactly and costs nothing per drawing. Any other clip is an 8-bit coverage mask of
// the target's size, which each drawing is composited through. A clip inside a rectangle that is
// itself a rectangle is the intersection of the two; every other nested clip is a mask, the
// product of its own coverage and its parent's. The painters that write pixels themselves
// (glyphs, marker stamps, images) read coverage, so a rectangle makes its mask from itself the
// first time one of them draws through it; the masks of a band belong to that band alone.
#pragma once

#include <blend2d.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/scene.h"
#include "render_raster/device_box.h"

namespace kestrine::raster {

class Mask {
 public:
  // A rectangular clip.
  Mask(int width, int height, const BLRect& rect);
  // A coverage mask of width x height bytes, zero outside `bounds`.
  Mask(int width, int height, const Box& bounds, std::vector<uint8_t> coverage);

  // Holds every pixel the clip lets through.
  const Box& bounds() const { return bounds_; }
  // The device rectangle of a rectangular clip.
  const std::optional<BLRect>& rect() const { return rect_; }
  // Coverage of the target's size, rows of width bytes, and the rasterizer's image of it.
  const uint8_t* coverage() const;
  const BLImage& image() const;

 private:
  void materialize() const;

  int width_;
  int height_;
  Box bounds_;
  std::optional<BLRect> rect_;
  mutable std::vector<uint8_t> coverage_;
  mutable BLImage image_;
};

// The mask of `clip` under `transform` on a target of width x height pixels, within `parent`
// when given; nothing when the clip does not convert (the parent then stays in force).
std::unique_ptr<Mask> clip_mask(int width, int height, const core::ClipPath& clip,
                                const core::Affine& transform, const Mask* parent);

}  // namespace kestrine::raster
