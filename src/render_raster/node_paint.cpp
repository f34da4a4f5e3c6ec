/*
 * Paints one scene node by dispatching on its variant kind to that kind's painter. Path, text,
 * marker and group painters get the whole band context. The image painter gets only its cache and
 * writes pixels directly.
 */
#include "render_raster/node_paint.h"

#include <variant>

#include "render_raster/group_paint.h"
#include "render_raster/image_draw.h"
#include "render_raster/marker_paint.h"
#include "render_raster/path_paint.h"
#include "render_raster/text_paint.h"

namespace kestrine::raster {
namespace {

// Images are copied straight into the target's pixels (see image_draw.h).
void render_image(Target& target, const core::ImageNode& node, const core::Affine& transform,
                  const Mask* mask, const RenderCache* cache) {
  // draw_into_pixels flushes the rasterizer first, so the image's direct pixel writes land on top
  // of whatever drawing was queued before it.
  draw_into_pixels(target, mask, [&](const PixelTarget& pixels, const CoverageMask* coverage) {
    draw_image(pixels, coverage, node, transform, cache);
  });
}

}  // namespace

void render_node(Target& target, const core::Node& node, const core::Affine& transform,
                 const Mask* mask, BandContext& context) {
  std::visit(core::NodeVisitor{
                 [&](const core::PathNode& path) {
                   render_path(target, path, transform, mask, context);
                 },
                 [&](const core::TextNode& text) {
                   render_text(target, text, transform, mask, context);
                 },
                 [&](const core::ImageNode& image) {
                   // Only the cache is passed on, since draw_image takes nothing else from the
                   // band context.
                   render_image(target, image, transform, mask, context.cache);
                 },
                 [&](const core::MarkersNode& markers) {
                   render_markers(target, markers, transform, mask, context);
                 },
                 [&](const core::Group& group) {
                   render_group(target, group, transform, mask, context);
                 }},
             node.value);
}

}  // namespace kestrine::raster
