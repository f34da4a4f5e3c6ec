// The clips of groups on the raster.
//
// A clip is one of two kinds. A rectangle with its sides along the device axes (the clip of
// every plot area) is handed to the rasterizer's own rectangle clip, which cuts the geometry of
// each drawing exactly and costs nothing per drawing; a rectangle inside another is the
// intersection of the two. Any other clip is 8-bit coverage within its bounds, which its group,
// painted into a layer of those bounds first, is composited through, with an enclosing
// rectangle clipping the compositing. Every clip a drawing meets is so a rectangle. The painters
// that write pixels themselves (glyphs, marker stamps, images) read coverage, so a rectangle
// makes its coverage the first time one of them draws through it; the clips of a band belong to
// that band alone.
//
// Why a layer per group rather than each drawing composited through the coverage: it costs one
// compositing per group instead of one per drawing, and a drawing that the group paints over
// does not show through along the clip's anti-aliased edge.
#pragma once

#include <blend2d.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/scene.h"
#include "render_raster/device_box.h"

namespace kestrine::raster {

// A rectangular clip of the drawings on a target.
class Mask {
 public:
  Mask(int width, int height, const BLRect& rect);

  // Holds every pixel the clip lets through.
  const Box& bounds() const { return bounds_; }
  // The clip in device pixels.
  const BLRect& rect() const { return rect_; }
  // Its coverage as rows of the target's width bytes, made the first time it is asked for.
  const uint8_t* coverage() const;

 private:
  int width_;
  int height_;
  Box bounds_;
  BLRect rect_;
  mutable std::vector<uint8_t> coverage_;
};

// The coverage of a clip that is not a rectangle, within its bounds on the target: rows of
// bounds-width bytes, and the rasterizer's image of them.
struct ClipCoverage {
  Box bounds;
  std::vector<uint8_t> bytes;
  BLImage image;
};

// What a group's clip is on a target: one of the two, or neither when the clip does not convert
// (the enclosing clip then stays in force).
struct GroupClip {
  std::unique_ptr<Mask> rect;
  std::unique_ptr<ClipCoverage> coverage;
};

// The clip `clip` under `transform` on a target of width x height pixels, within `parent` when
// given.
GroupClip clip_mask(int width, int height, const core::ClipPath& clip,
                    const core::Affine& transform, const Mask* parent);

}  // namespace kestrine::raster
