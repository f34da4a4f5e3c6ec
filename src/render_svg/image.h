// Raster images inside SVG documents, embedded as base64 PNG data at the size core/image_size.h
// chooses for documents.
#pragma once

#include <string>

#include "core/scene.h"

namespace kestrine::svg {

// Appends the <image> element of `node`, or nothing when its pixels cannot be used (a zero
// size, or a pixel buffer that does not hold the whole grid). Throws MemoryLimit when the
// resampling would not fit in the memory available.
void append_image_element(std::string& out, const core::ImageNode& node,
                          const core::Affine& transform, double dpi);

}  // namespace kestrine::svg
