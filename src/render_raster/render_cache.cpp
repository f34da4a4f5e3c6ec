/*
 * Prepares, before a banded render starts, the work its bands would otherwise each repeat. A
 * serial depth-first walk composes group transforms, resamples images straight into the cache, and
 * lists each path and marker series with its transform. The list is then prepared on all workers,
 * each index writing only its own slots. Finally the results are copied into cache.prepared in
 * walk order, so the entries follow the order in which a band visits nodes.
 */
#include "render_raster/render_cache.h"

#include <cstddef>
#include <utility>
#include <variant>

#include "render_raster/image_draw.h"
#include "render_raster/marker_paint.h"
#include "render_raster/path_paint.h"
#include "util/thread_pool.h"

namespace kestrine::raster {
namespace {

// A path or marker series whose preparation the bands would otherwise each repeat, with the
// transform it is drawn under.
struct Preparation {
  const core::Node* node;
  core::Affine transform;
};

// Fills `cache` with the images every band would otherwise resample, and `preparations` with
// the paths and marker series to prepare, `depth` groups down.
void collect_preparations(const std::vector<core::Node>& nodes, const core::Affine& transform,
                          RenderCache& cache, std::vector<Preparation>& preparations,
                          size_t& depth) {
  for (const auto& node : nodes) {
    std::visit(core::NodeVisitor{
                   [&](const core::PathNode&) { preparations.push_back({&node, transform}); },
                   [](const core::TextNode&) {},  // glyphs are drawn per band
                   [&](const core::ImageNode& image) {
                     add_image_cache_entry(image, transform, cache.images);
                   },
                   [&](const core::MarkersNode&) { preparations.push_back({&node, transform}); },
                   [&](const core::Group& group) {
                     const core::GroupLevel level(depth);
                     // Children are collected under the parent's transform composed with the
                     // group's own, while level is held for the recursion.
                     collect_preparations(group.children,
                                          core::compose(transform, group.transform), cache,
                                          preparations, depth);
                   }},
               node.value);
  }
}

}  // namespace

void build_render_cache(const std::vector<core::Node>& root, const core::Affine& transform,
                        const Box& page, RenderCache& cache) {
  std::vector<Preparation> preparations;
  size_t depth = 0;
  collect_preparations(root, transform, cache, preparations, depth);
  // One slot per preparation, so parallel workers never write the same element; slots a kind does
  // not use stay empty.
  std::vector<std::shared_ptr<const PathShapes>> shapes(preparations.size());
  std::vector<Bounds> linear(preparations.size());
  std::vector<std::shared_ptr<const StampTiles>> stamps(preparations.size());
  std::vector<std::shared_ptr<const MarkerRows>> drawn_rows(preparations.size());
  parallel_for_each_index(preparations.size(), [&](size_t i) {
    const Preparation& p = preparations[i];
    if (const auto* path = std::get_if<core::PathNode>(&p.node->value)) {
      const Bounds b = path_bounds(path->path, p.transform);
      shapes[i] = shared_path_shapes(*path, p.transform, b, page);
      // Subtracting the translation leaves the bounds under the linear part alone. With
      // translation (100, 40) and a device x0 of 110, the stored x0 is 10, which a band places
      // again under its own shifted translation.
      linear[i] = {b.x0 - p.transform[4], b.y0 - p.transform[5], b.x1 - p.transform[4],
                   b.y1 - p.transform[5]};
    } else {
      const auto& markers = std::get<core::MarkersNode>(p.node->value);
      stamps[i] = marker_stamps(markers, p.transform, page.y1 - page.y0);
      // When no stamp tiles could be built, the series falls back to drawing marker by marker,
      // with its markers indexed by the rows they start in.
      if (!stamps[i]) drawn_rows[i] = drawn_marker_rows(markers, p.transform, page.y1 - page.y0);
    }
  });
  cache.prepared.reserve(preparations.size());
  for (size_t i = 0; i < preparations.size(); ++i) {
    const core::Node& node = *preparations[i].node;
    // The key is the address of the node's PathNode or MarkersNode alternative, the value that
    // Prepared::node holds.
    const void* key =
        std::visit([](const auto& kind) -> const void* { return &kind; }, node.value);
    cache.prepared.push_back(
        {key, std::move(shapes[i]), linear[i], std::move(stamps[i]), std::move(drawn_rows[i])});
  }
}

}  // namespace kestrine::raster
