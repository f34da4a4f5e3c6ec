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

}  // namespace kestrine::raster
