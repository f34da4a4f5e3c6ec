#include "render_raster/text_paint.h"

#include <algorithm>

#include "render_raster/color_glyph_paint.h"
#include "render_raster/device_box.h"
#include "render_raster/glyph_pen.h"
#include "render_raster/raster_path.h"
#include "text/face.h"
#include "util/float_cast.h"

namespace kestrine::raster {
namespace {

// Where the glyphs of a run may draw: the face's glyph box, placed at glyph origins. Bands
// repaint every node, so runs and glyphs away from a band are passed over before any outline
// is read. A face without a usable box is always drawn, and so is a colour face: its images and
// paint may reach beyond the box of its outlines.
class GlyphReach {
 public:
  GlyphReach(const core::TextNode& node, const core::GlyphRun& run, const text::OpenedFace& face,
             const core::Affine& transform)
      : node_(node),
        transform_(transform),
        known_(face.glyph_box().has_value() && !face.has_color()) {
    if (!known_) return;
    const text::GlyphBox& box = *face.glyph_box();
    const double s = static_cast<double>(run.size) / face.upem();
    ink_x_[0] = box.x_min * s, ink_x_[1] = box.x_max * s;
    ink_y_[0] = -box.y_max * s, ink_y_[1] = -box.y_min * s;  // the page is y-down
  }

  // Whether a glyph with its origin anywhere in `origins` (relative to the node) may touch
  // `area`.
  bool reaches(const Bounds& origins, const Box& area) const {
    if (!known_) return true;
    Bounds b;
    for (double x : {origins.x0, origins.x1}) {
      for (double y : {origins.y0, origins.y1}) {
        for (double dx : ink_x_) {
          for (double dy : ink_y_) b.add(transform_, node_.x + x + dx, node_.y + y + dy);
        }
      }
    }
    return !pixel_box(b, 1).intersect(area).empty();
  }

 private:
  const core::TextNode& node_;
  const core::Affine& transform_;
  bool known_;
  double ink_x_[2] = {0, 0};
  double ink_y_[2] = {0, 0};
};

}  // namespace

void render_text(Target& target, const core::TextNode& node, const core::Affine& transform,
                 const Mask* mask, BandContext& context) {
  if (!drawable_matrix(to_bl_matrix(transform))) return;
  const Box area = drawable_area(target, mask);
  if (area.empty()) return;
  auto run_reaches = [&](const core::GlyphRun& run) {
    Bounds origins;
    for (const auto& glyph : run.glyphs) origins.add(core::kIdentity, glyph.x, glyph.y);
    return GlyphReach(node, run, context.fonts.face(run.font), transform).reaches(origins, area);
  };
  // Most nodes miss a given band: they leave its pixels alone.
  if (std::none_of(node.runs.begin(), node.runs.end(), run_reaches)) return;
  draw_into_pixels(target, mask, [&](const PixelTarget& pixels, const CoverageMask* coverage) {
    for (const auto& run : node.runs) {
      if (!run_reaches(run)) continue;
      const text::OpenedFace& face = context.fonts.face(run.font);
      const GlyphReach reach(node, run, face, transform);
      for (const auto& glyph : run.glyphs) {
        Bounds origin;
        origin.add(core::kIdentity, glyph.x, glyph.y);
        if (!reach.reaches(origin, area)) continue;
        const float ox = to_float(node.x + glyph.x);
        const float oy = to_float(node.y + glyph.y);
        if (face.has_color()) {
          if (const auto paint = context.color_glyphs.find(run.font, face, glyph.glyph_id)) {
            const double s = static_cast<double>(run.size) / face.upem();
            const core::Affine placed = core::compose(transform, {s, 0, 0, -s, ox, oy});
            paint_color_glyph(pixels, coverage, area, *paint, placed, node.color);
            continue;
          }
        }
        if (!glyph_outline(face.font(), glyph.glyph_id, run.size, ox, oy, context.glyph)) {
          continue;
        }
        context.glyphs.fill(pixels, coverage, {area.y0, area.y1}, context.glyph, transform,
                            node.color);
      }
    }
  });
}

}  // namespace kestrine::raster
