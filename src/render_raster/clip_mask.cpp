#include "render_raster/clip_mask.h"

#include <algorithm>
#include <cmath>

#include "render_raster/canvas.h"
#include "render_raster/raster_path.h"

namespace kestrine::raster {
namespace {

using Kind = core::PathElement::Kind;

// Runs fill(ctx) with a context on `image`, an A8 image, filling in full coverage.
void fill_coverage(BLImage& image, auto&& fill) {
  BLContext ctx;
  begin_drawing(ctx, image);
  ctx.setFillStyle(BLRgba32(0xFFFFFFFFu));
  fill(ctx);
  ctx.end();
}

std::vector<uint8_t> zeroed(int width, int height) {
  return std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
}

// The device rectangle `path` outlines under `matrix`: one subpath of four corners joined by
// sides along the axes (closed, or back to its first corner, or left open), or nothing.
std::optional<BLRect> device_rectangle(const core::Path& path, const BLMatrix2D& matrix) {
  std::vector<BLPoint> corners;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto& e = path[i];
    if (e.kind == Kind::Close && i + 1 == path.size()) break;
    if (e.kind != (i == 0 ? Kind::MoveTo : Kind::LineTo)) return std::nullopt;
    corners.push_back(matrix.mapPoint(e.p[0].x, e.p[0].y));
  }
  if (corners.size() == 5 && corners[4] == corners[0]) corners.pop_back();
  if (corners.size() != 4) return std::nullopt;
  for (size_t k = 0; k < 4; ++k) {
    const BLPoint& a = corners[k];
    const BLPoint& b = corners[(k + 1) % 4];
    if (!std::isfinite(a.x) || !std::isfinite(a.y)) return std::nullopt;
    // Sides alternate between horizontal and vertical, starting with either.
    const bool along_x = k % 2 == (corners[0].y == corners[1].y ? 0u : 1u);
    if (along_x ? a.y != b.y || a.x == b.x : a.x != b.x || a.y == b.y) return std::nullopt;
  }
  const double x0 = std::min(corners[0].x, corners[2].x), x1 = std::max(corners[0].x, corners[2].x);
  const double y0 = std::min(corners[0].y, corners[2].y), y1 = std::max(corners[0].y, corners[2].y);
  return BLRect(x0, y0, x1 - x0, y1 - y0);
}

// The common part of two rectangles; an empty rectangle when they do not meet.
BLRect intersection(const BLRect& a, const BLRect& b) {
  const double x0 = std::max(a.x, b.x), x1 = std::min(a.x + a.w, b.x + b.w);
  const double y0 = std::max(a.y, b.y), y1 = std::min(a.y + a.h, b.y + b.h);
  return BLRect(x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0));
}

Box rect_box(const BLRect& r) {
  if (!(r.w > 0 && r.h > 0)) return {};
  Bounds b;
  b.add(core::kIdentity, r.x, r.y);
  b.add(core::kIdentity, r.x + r.w, r.y + r.h);
  return pixel_box(b, 0);
}

}  // namespace

Mask::Mask(int width, int height, const BLRect& rect)
    : width_(width), height_(height), bounds_(rect_box(rect).intersect({0, 0, width, height})),
      rect_(rect) {}

const uint8_t* Mask::coverage() const {
  if (coverage_.empty()) {
    coverage_ = zeroed(width_, height_);
    BLImage image = wrap_pixels(coverage_.data(), width_, height_, BL_FORMAT_A8, width_);
    fill_coverage(image, [&](BLContext& ctx) { ctx.fillRect(rect_); });
  }
  return coverage_.data();
}

GroupClip clip_mask(int width, int height, const core::ClipPath& clip,
                    const core::Affine& transform, const Mask* parent) {
  GroupClip result;
  // A pixel beyond the target keeps the anti-aliasing of its edges.
  const auto path = flattened_path(clip.path, transform, {-1.0, -1.0, width + 1.0, height + 1.0});
  if (!path) return result;
  BLMatrix2D matrix = to_bl_matrix(transform);
  if (const auto rect = device_rectangle(clip.path, matrix)) {
    result.rect = std::make_unique<Mask>(
        width, height, parent == nullptr ? *rect : intersection(*rect, parent->rect()));
    return result;
  }
  auto coverage = std::make_unique<ClipCoverage>();
  coverage->bounds =
      pixel_box(path_bounds(clip.path, transform), 0).intersect({0, 0, width, height});
  if (parent != nullptr) coverage->bounds = coverage->bounds.intersect(parent->bounds());
  const Box& b = coverage->bounds;
  if (!b.empty()) {
    coverage->bytes = zeroed(b.x1 - b.x0, b.y1 - b.y0);
    coverage->image =
        wrap_pixels(coverage->bytes.data(), b.x1 - b.x0, b.y1 - b.y0, BL_FORMAT_A8, b.x1 - b.x0);
    matrix.postTranslate(-b.x0, -b.y0);
    fill_coverage(coverage->image, [&](BLContext& ctx) {
      ctx.setTransform(matrix);
      ctx.setFillRule(clip.even_odd ? BL_FILL_RULE_EVEN_ODD : BL_FILL_RULE_NON_ZERO);
      ctx.fillPath(to_bl_path(*path));
    });
  }
  result.coverage = std::move(coverage);
  return result;
}

}  // namespace kestrine::raster
