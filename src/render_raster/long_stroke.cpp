/*
 * Strokes an already cut set of polylines with cairo over one pixel area. stroke_entries rebuilds
 * each entry's subpaths from the shared xs and ys arrays, skipping entries whose bounds, grown by
 * reach, miss the area, and it applies each entry's stroke, cap and dash. stroke_cut strokes
 * directly in the colour when there is no clip and the colour is opaque. Otherwise it strokes into
 * an alpha-only coverage surface of the area, keeps only what the clip covers, and paints the
 * colour through that coverage.
 */
#include "render_raster/long_stroke.h"

#include <memory>
#include <new>

namespace kestrine::raster {
namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Strokes every entry of `cut` that can reach `area`, grown by `reach`.
void stroke_entries(cairo_t* cr, const CutStroke& cut, const RasterStroke& stroke,
                    const cairo_matrix_t& matrix, const PaintArea& area, double reach) {
  cairo_set_matrix(cr, &matrix);
  // Entry bounds are under the matrix of the cut; this one differs by a translation.
  const double dx = matrix.x0 - cut.matrix.x0, dy = matrix.y0 - cut.matrix.y0;
  for (const CutStroke::Stroke& entry : cut.strokes) {
    const DeviceWindow& b = entry.bounds;
    // An entry is skipped only when it lies wholly beyond one side; one touching the area's edge
    // is still stroked.
    if (b.x1 + dx + reach < area.x0 || b.x0 + dx - reach > area.x1 ||
        b.y1 + dy + reach < area.y0 || b.y0 + dy - reach > area.y1) {
      continue;
    }
    // A fresh path for each entry keeps the previous entry's subpaths from being stroked again.
    cairo_new_path(cr);
    for (size_t k = entry.first_subpath; k < entry.end_subpath; ++k) {
      const CutStroke::Subpath& subpath = cut.subpaths[k];
      cairo_move_to(cr, cut.xs[subpath.first_point], cut.ys[subpath.first_point]);
      for (size_t i = subpath.first_point + 1; i < subpath.end_point; ++i) {
        cairo_line_to(cr, cut.xs[i], cut.ys[i]);
      }
      if (subpath.closed) cairo_close_path(cr);
    }
    apply_stroke(cr, stroke, entry.dash_offset);
    // The cap is set after apply_stroke, so the entry's own cap is the one used.
    cairo_set_line_cap(cr, entry.cap);
    // Dash index 0 sets no dash here and leaves dashing as apply_stroke set it.
    if (entry.dash != 0) {
      const std::vector<double>& dash = cut.dashes[entry.dash];
      cairo_set_dash(cr, dash.data(), static_cast<int>(dash.size()), entry.dash_offset);
    }
    cairo_stroke(cr);
  }
}

}  // namespace

void stroke_cut(cairo_t* cr, const CutStroke& cut, const RasterStroke& stroke,
                const core::Color& color, const cairo_matrix_t& matrix, cairo_surface_t* clip,
                const PaintArea& area, double reach) {
  const int width = area.x1 - area.x0, height = area.y1 - area.y0;
  if (width <= 0 || height <= 0) return;
  if (clip == nullptr && color.a == 255) {
    cairo_save(cr);
    set_color(cr, color);
    stroke_entries(cr, cut, stroke, matrix, area, reach);
    cairo_restore(cr);
    return;
  }
  SurfacePtr coverage(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height),
                      cairo_surface_destroy);
  // A surface that cannot be created is reported as a failed allocation.
  if (cairo_surface_status(coverage.get()) != CAIRO_STATUS_SUCCESS) throw std::bad_alloc();
  // The offset maps device pixels onto the surface: with area.x0 = 200, device column 200 lands on
  // column 0.
  cairo_surface_set_device_offset(coverage.get(), -area.x0, -area.y0);
  {
    ContextPtr mask_cr(cairo_create(coverage.get()), cairo_destroy);
    // An opaque source leaves the coverage holding only the stroke's own antialiased alpha.
    cairo_set_source_rgba(mask_cr.get(), 0, 0, 0, 1);
    stroke_entries(mask_cr.get(), cut, stroke, matrix, area, reach);
    if (clip != nullptr) {
      cairo_identity_matrix(mask_cr.get());
      // IN keeps coverage only where the clip has alpha; under the identity matrix and the device
      // offset, the clip is laid out in the target's device pixels.
      cairo_set_operator(mask_cr.get(), CAIRO_OPERATOR_IN);
      cairo_set_source_surface(mask_cr.get(), clip, 0, 0);
      cairo_paint(mask_cr.get());
    }
  }
  // The offset is cleared because the mask is placed explicitly at the area's corner below.
  cairo_surface_set_device_offset(coverage.get(), 0, 0);
  cairo_surface_flush(coverage.get());
  cairo_save(cr);
  // With the identity matrix, the mask's position is read in device pixels.
  cairo_identity_matrix(cr);
  set_color(cr, color);
  cairo_mask_surface(cr, coverage.get(), area.x0, area.y0);
  cairo_restore(cr);
}

}  // namespace kestrine::raster
