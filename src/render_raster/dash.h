// Dashing: a stroke's on/off pattern cut out of its path, for rasterizers that stroke only solid
// lines.
//
// Design. Curves are flattened first, to within a flatness given in device pixels, so that the
// pattern is measured along the segments that are actually drawn. Every subpath starts the
// pattern over at its first point, and the pattern runs on across its corners. Each stretch
// where the pattern is on becomes an open subpath of its own, through every vertex it passes,
// which the caller strokes with the stroke's joins inside and its caps at both ends. A closed
// subpath whose pattern is on at both its last and its first point has its last dash carried on
// into its first, so that the corner at the first point is joined rather than capped; one dash
// all the way round is the closed outline itself. A dash of zero length becomes a dot: a
// segment far shorter than a pixel along the path, which shows only its round or square caps.
//
// Only the parts of segments that reach a device window (the target, grown by how far the
// stroke reaches) are cut into dashes. The rest moves the pattern on by its length without a
// dash being made, so a line millions of pixels long that crosses the page costs only the
// dashes on the page, and those keep their phase. A dash that leaves the window ends there, out
// of sight, and one that comes back in starts where it enters.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "render_raster/flatten.h"
#include "core/path.h"
#include "core/scene.h"

namespace kestrine::raster {

// Calls take(dashes) with the dashes of `path` under the drawable pattern `pattern` (see
// dash_is_drawable), for a stroke drawn under `transform` that matters only within `window`;
// curves are flattened to within `flatness` device pixels. The dashes come a piece of about
// `piece_elements` path elements at a time, never splitting a dash, so that a line of millions
// of dashes needs the memory of one piece; the last piece may be empty. `take` may move what it
// is given out of the path.
void dash_path(const core::Path& path, std::span<const float> pattern, const core::Affine& transform,
               const DeviceWindow& window, double flatness, size_t piece_elements,
               const std::function<void(core::Path&)>& take);

}  // namespace kestrine::raster
