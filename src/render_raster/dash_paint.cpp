#include "render_raster/dash_paint.h"

#include <blend2d.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "render_raster/canvas.h"
#include "render_raster/stroke.h"

namespace kestrine::raster {
namespace {

// Coverage of a box of the target filled piece by piece, each piece added to what is there as
// the pieces of one nonzero fill add up, so that the pieces together cover what one fill of all
// of them would.
class PieceCoverage {
 public:
  explicit PieceCoverage(const Box& box)
      : box_(box),
        bytes_(static_cast<size_t>(box.x1 - box.x0) * static_cast<size_t>(box.y1 - box.y0), 0),
        image_(wrap_pixels(bytes_.data(), box.x1 - box.x0, box.y1 - box.y0, BL_FORMAT_A8,
                           box.x1 - box.x0)) {
    begin_drawing(ctx_, image_);
    ctx_.setCompOp(BL_COMP_OP_PLUS);
    ctx_.setFillRule(BL_FILL_RULE_NON_ZERO);
  }

  // Adds the nonzero fill of `outline` under `matrix` (device pixels of the target).
  void add(const BLPath& outline, BLMatrix2D matrix) {
    matrix.postTranslate(-box_.x0, -box_.y0);
    ctx_.setTransform(matrix);
    ctx_.fillPath(outline, BLRgba32(0xFFFFFFFFu));
  }

  // Paints `color` through the coverage onto `target`, within `mask`.
  void paint(Target& target, const core::Color& color, const Mask* mask) {
    ctx_.end();
    paint_clipped(target, BLMatrix2D::makeIdentity(), mask, [&](BLContext& ctx) {
      ctx.fillMask(BLPointI(box_.x0, box_.y0), image_, to_bl_color(color));
    });
  }

 private:
  Box box_;
  std::vector<uint8_t> bytes_;
  BLImage image_;
  BLContext ctx_;
};

}  // namespace

void paint_dashes(Target& target, const core::PathNode& node, const OutlinePaint& paint,
                  const core::Affine& transform, const Mask* mask, const Box& box,
                  const DeviceWindow& window) {
  const BLMatrix2D matrix = to_bl_matrix(transform);
  std::optional<BLPath> held;  // the last piece's outline, not yet filled
  std::optional<PieceCoverage> coverage;
  dash_pieces(node.path, *paint.stroke, transform, window, [&](core::Path& dashes) {
    const auto piece = to_raster_path(dashes);
    if (!piece) return;
    if (held) {
      if (!coverage) coverage.emplace(box);
      coverage->add(*held, matrix);
    }
    held = stroke_outline(*piece, *paint.stroke, transform);
  });
  if (!held) return;
  if (coverage) {
    coverage->add(*held, matrix);
    coverage->paint(target, paint.stroke_color, mask);
    return;
  }
  paint_clipped(target, matrix, mask, [&](BLContext& ctx) {
    fill_stroke_outline(ctx, *held, paint.stroke_color);
  });
}

}  // namespace kestrine::raster
