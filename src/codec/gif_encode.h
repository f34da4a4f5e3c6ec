// The animated GIF writer.
//
// Each frame gets its own local colour table of at most 256 entries. A frame of 256 colours or
// fewer, which is common for plots, is stored losslessly: its palette is exactly its colours,
// sorted, and the search for them stops at the 257th distinct colour, so a busy frame costs
// little before it is handed to the NeuQuant quantizer. Colour reduction is the costly part and
// runs in parallel across frames; giflib then writes the container and the LZW data on the
// calling thread in list order, so the file does not depend on the worker count. The global
// colour table is a two-entry placeholder that no frame uses; each frame stays in place
// (disposal 1) and is drawn whole over the previous one.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/frame.h"
#include "util/limits.h"

namespace kestrine::codec {

// Throws ValueError "a GIF frame can be at most ..." when a side exceeds kMaxGifSide.
void check_gif_size(uint32_t width, uint32_t height);

// The animated GIF of `frames` (at least one, all of frame 0's size, opaque), each shown for
// `delay_cs` hundredths of a second; `infinite` loops forever, else the animation plays once.
// Throws ValueError for a frame side above kMaxGifSide and an encoder failure. The frames'
// pixels are released as soon as they are reduced to their palettes.
std::vector<uint8_t> encode_gif(std::vector<Frame> frames, uint16_t delay_cs, bool infinite);

}  // namespace kestrine::codec
