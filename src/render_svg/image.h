// Raster images inside SVG documents, embedded as base64 PNG data at the size core/image_size.h
// chooses for documents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/scene.h"

namespace kestrine::svg {

// Appends the <image> element of `node`, or nothing when its pixels cannot be used (a zero
// size, or a pixel buffer that does not hold the whole grid). Throws MemoryLimit when the
// resampling would not fit in the memory available.
void append_image_element(std::string& out, const core::ImageNode& node,
                          const core::Affine& transform, double dpi);

// ` xlink:href="data:image/png;base64,..."`, the data URL of the PNG file `png`.
void append_png_href(std::string& out, const std::vector<uint8_t>& png);

// Whether `bytes` start with the PNG signature: readers refuse to draw a data URL of the PNG
// media type that holds anything else.
bool is_png(const std::vector<uint8_t>& bytes);

}  // namespace kestrine::svg
