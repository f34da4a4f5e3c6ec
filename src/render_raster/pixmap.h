// Pixel buffers of the raster renderer: premultiplied RGBA8, rows top to bottom.
//
// They are the encoders' frames: a render on the opaque page has the same premultiplied and
// straight bytes, so animation frames go to the encoders as they are painted, without a copy.
#pragma once

#include "codec/frame.h"

namespace kestrine::raster {

using Pixmap = codec::Frame;

}  // namespace kestrine::raster
