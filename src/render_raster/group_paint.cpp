/*
 * Paints a group by composing its transform, building its clip, then drawing its children either
 * straight onto the target or into a Layer. The Layer path is taken when the group is translucent
 * or clipped by coverage: the children are drawn into zeroed premultiplied pixels covering only
 * the area they can touch, under a transform shifted by that area's origin. The layer's context is
 * ended, and the layer is then composited onto the target at the group's opacity, either through
 * the coverage or as a plain blit.
 */
#include "render_raster/group_paint.h"

#include <blend2d.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "render_raster/canvas.h"
#include "render_raster/device_box.h"
#include "render_raster/node_paint.h"
#include "render_raster/raster_path.h"

namespace kestrine::raster {
namespace {

// Premultiplied pixels, zeroed, with a context on them: the layer a group is painted into when it
// is translucent or clipped through coverage.
struct Layer {
  // Declared first, so the words are built before the image that wraps them and destroyed after it
  // and the context.
  std::vector<uint32_t> words;
  BLImage image;
  BLContext ctx;

  Layer(int width, int height)
      : words(static_cast<size_t>(width) * static_cast<size_t>(height), 0),
        image(wrap_pixels(words.data(), width, height, BL_FORMAT_PRGB32, intptr_t{width} * 4)) {
    begin_drawing(ctx, image);
  }
  Target target() {
    return {&ctx, words.data(), static_cast<size_t>(image.width()), image.width(),
            image.height()};
  }
};

}  // namespace

void render_group(Target& target, const core::Group& group, const core::Affine& transform,
                  const Mask* mask, BandContext& context) {
  const core::Affine inner = core::compose(transform, group.transform);
  // A singular or non-finite transform collapses everything inside to nothing visible.
  if (!drawable_matrix(to_bl_matrix(inner))) return;
  const core::GroupLevel level(context.depth);
  GroupClip clip;
  if (group.clip) clip = clip_mask(target.width, target.height, *group.clip, inner, mask);
  // A rectangle clip takes the place of the enclosing mask; without one, the enclosing mask passes
  // through.
  const Mask* active = clip.rect ? clip.rect.get() : mask;
  const Box area = clip.coverage ? clip.coverage->bounds : drawable_area(target, active);
  if (area.empty()) return;
  // A NaN opacity fails the test as well, so such a group is drawn directly like an opaque one.
  if (!clip.coverage && !(group.opacity < 1.0f)) {
    for (const auto& child : group.children) render_node(target, child, inner, active, context);
    return;
  }
  Layer layer(area.x1 - area.x0, area.y1 - area.y0);
  Target layer_target = layer.target();
  core::Affine shifted = inner;
  // The shift moves the area's corner to the layer's origin: with area.x0 = 100, device column 130
  // becomes layer column 30.
  shifted[4] -= area.x0;
  shifted[5] -= area.y0;
  std::optional<Mask> within;  // the rectangle in the layer's pixels
  // Under a coverage clip the children get no mask in the layer, since the coverage lies within
  // the rectangle anyway.
  if (!clip.coverage && active != nullptr) {
    const BLRect& r = active->rect();
    within.emplace(layer_target.width, layer_target.height,
                   BLRect(r.x - area.x0, r.y - area.y0, r.w, r.h));
  }
  for (const auto& child : group.children) {
    render_node(layer_target, child, shifted, within ? &*within : nullptr, context);
  }
  // The context is ended before the image is read as a source.
  layer.ctx.end();
  BLContext& ctx = *target.ctx;
  // Opacity is clamped, so values above 1 composite as fully opaque.
  ctx.setGlobalAlpha(std::clamp(static_cast<double>(group.opacity), 0.0, 1.0));
  if (clip.coverage) {
    BLPattern pattern(layer.image);
    // The pattern is translated so each layer pixel lines up with its device pixel.
    pattern.translate(area.x0, area.y0);
    paint_clipped(target, BLMatrix2D::makeIdentity(), mask, [&](BLContext& c) {
      c.fillMask(BLPointI(area.x0, area.y0), clip.coverage->image, pattern);
    });
  } else {
    // With the transform reset, the blit's position is in device pixels.
    ctx.resetTransform();
    ctx.blitImage(BLPointI(area.x0, area.y0), layer.image);
  }
  // The alpha is restored so later drawings on the target are not faded.
  ctx.setGlobalAlpha(1.0);
}

}  // namespace kestrine::raster
