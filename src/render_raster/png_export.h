// A scene rendered and written as a PNG file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/scene.h"

namespace kestrine::raster {

// The resolution a PNG is rendered at and records: `dpi` when finite and positive, else 72.
double effective_dpi(double dpi);

// Converts `bytes` of premultiplied RGBA to straight alpha in place.
void unpremultiply(uint8_t* rgba, size_t bytes);

// The whole PNG file of `scene` rendered at `dpi` (72 when not finite and positive).
std::vector<uint8_t> scene_to_png(const core::Scene& scene, double dpi, bool transparent);

// The picture of a scene for a screen, as notebooks show it.
//
// Browsers lay pages out in CSS pixels, 96 to the inch whatever the screen, so a page shown at
// its own size spans 96 / 72 CSS pixels per point. High-density screens put two or more device
// pixels in each CSS pixel: an image with one pixel per CSS pixel is enlarged there and looks
// soft. So the page is rendered at kDisplayDensity pixels per CSS pixel and the front end is
// asked to show it at the page's size in CSS pixels; an ordinary screen shrinks it instead,
// which stays sharp. Two rather than three keeps the PNG at about the size of a default export
// (192 against 200 dpi).
inline constexpr double kCssPixelsPerInch = 96;
inline constexpr double kDisplayDensity = 2;

struct DisplayPng {
  // Rendered on white at kDisplayDensity * kCssPixelsPerInch dpi.
  std::vector<uint8_t> png;
  // The size to show it at, in CSS pixels: the PNG's pixels divided by kDisplayDensity, rounded
  // up, so that a page of one pixel still shows.
  uint32_t width;
  uint32_t height;
};
DisplayPng scene_to_display_png(const core::Scene& scene);

}  // namespace kestrine::raster
