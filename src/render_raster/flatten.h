// Curves as chords, for the code that measures, strokes or fills paths as straight segments.
//
// A curve is flattened uniformly, into chords of equal parameter steps whose count follows from
// its second differences in device pixels (Wang's bound), so the chords are the same wherever
// the curve is drawn. A curve too large for that (hundreds of thousands of pixels across, far
// larger than any target) is halved instead, and each half that lies wholly outside a device
// window becomes one chord. Outside the window that chord is as good as the curve: the area
// between them lies within the curve's control points, so it changes neither what a fill covers
// inside the window nor what a stroke reaching no further than the window's margin draws there.
// The cost of a curve a trillion pixels long is thus that of the part inside the window.
#pragma once

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "core/path.h"
#include "core/scene.h"

namespace kestrine::raster {

// A device-space rectangle [x0, x1] x [y0, y1].
struct DeviceWindow {
  double x0, y0, x1, y1;
};

// A window that excludes nothing.
inline constexpr DeviceWindow kEverywhere{-INFINITY, -INFINITY, INFINITY, INFINITY};

// A quadratic (three points) or cubic (four points) curve.
struct Curve {
  std::array<core::Point, 4> points;
  size_t count;

  core::Point at(double t) const;
  // De Casteljau's construction at t = 1/2.
  std::pair<Curve, Curve> halves() const;
};

// Appends the end points of the chords of `curve` to `out` (its first point is not appended):
// within `flatness` device pixels of it under `transform`, wherever they reach `window`.
void append_chords(const Curve& curve, const core::Affine& transform, double flatness,
                   const DeviceWindow& window, std::vector<core::Point>& out);

// Whether `path` has a quadratic or cubic segment.
bool has_curves(const core::Path& path);

// `path` with every curve replaced by its chords (see append_chords).
core::Path flattened(const core::Path& path, const core::Affine& transform, double flatness,
               const DeviceWindow& window);

// The most a transform stretches a length: the longer of its two column vectors.
double stretch(const core::Affine& transform);

// The least a transform stretches a length: the smaller singular value of its linear part.
double least_stretch(const core::Affine& transform);

}  // namespace kestrine::raster
