// The animated PNG writer: the PNG writer's pieces plus the animation chunks.
//
// Frame 0 is both the default image (IDAT) and the first frame, so a reader without animation
// support still shows a picture. Each frame's zlib stream is the PNG writer's sliced stream, and
// the frames are compressed in parallel with each other as well as inside, so all workers stay
// busy whatever the frame size. The chunks are then written on the calling thread in list order
// into a buffer reserved once, which makes the file independent of the worker count.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/frame.h"

namespace kestrine::codec {

// Appends one fcTL chunk: the frame's sequence number, size, delay, no offset, no disposal,
// source blending.
void write_fctl(std::vector<uint8_t>& out, uint32_t sequence, uint32_t width, uint32_t height,
                uint16_t delay_num, uint16_t delay_den);

// The APNG file of `frames` (at least one), all `width` x `height` px on an opaque page, at `dpi`
// (recorded in pHYs). Each frame shows for delay_num / delay_den seconds; `infinite` loops
// forever, else the animation plays once. The frames' pixels are released as soon as they are
// compressed.
std::vector<uint8_t> encode_apng(std::vector<Frame> frames, uint32_t width, uint32_t height,
                                 double dpi, uint16_t delay_num, uint16_t delay_den,
                                 bool infinite);

}  // namespace kestrine::codec
