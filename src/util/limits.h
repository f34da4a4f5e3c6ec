// The limits a caller can meet, in one place, each with the reason it is where it is; the README
// lists them. Limits that only shape internal work (task sizes, cache sizes, tolerances) stay
// beside the code they tune.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace kestrine {

// Outputs whose size follows from numbers the caller chose (a raster page, bins, ticks, contour
// levels, upsampled tables) are refused above this many bytes before anything is allocated. No
// figure needs 4 GB, and a request beyond it is nearly always a slip (a dpi or a bin count off
// by a factor) that should fail at once instead of exhausting the machine.
inline constexpr double kOutputByteLimit = 4e9;

// Requests up to this size are not weighed against the memory available: ordinary calls stay
// cheap, and a process that cannot find this much more is about to fail whatever we do.
inline constexpr double kUncheckedBytes = 64.0 * 1024 * 1024;

// How deeply groups may nest. Every walker over the tree (renderers, the work estimate, cache
// building, teardown) may recurse once per level and a raster render may hold a mask and a layer
// per level, so the depth is bounded where groups are made. Plots nest a handful of levels
// (figure, axes, clip, legend, inset); 64 leaves ample room and keeps a walk's stack and
// per-level buffers small on any thread.
inline constexpr size_t kMaxGroupDepth = 64;

// How many lists of math markup may be open inside each other (groups, arguments, scripts,
// fractions, roots, \left...\right, environment cells; each costs one level or two). Labels nest
// a handful of levels; 48 leaves ample room while each level costs a few KiB of native stack
// (more under the sanitizers, and Python threads may run on smaller stacks) and a rescan of its
// range. Beyond it the rest of the range is drawn as plain text. Lower than kMaxGroupDepth
// because a math level costs more stack than a group.
inline constexpr size_t kMaxMathNesting = 48;

// Images embedded in SVG and PDF, and raster copies of images, are reduced to at most this many
// pixels: it bounds the time and memory one image costs (64 MB of pixels) whatever its size on
// the page; a raster copy of an image shown over more device pixels than this merely enlarges
// it a little.
inline constexpr double kMaxImagePixels = 16'000'000;

// Beyond this enlargement a raster image is pre-sampled at its native size: the copy then draws
// each pixel as a block, which is what a strongly enlarged image should look like, and the
// pre-sampled pixmap stays no larger than 64 times the image.
inline constexpr double kMaxEnlargement = 8;

// GIF stores widths and heights in 16 bits, so an animation frame is at most this wide and tall.
inline constexpr uint32_t kMaxGifSide = 65535;

// A PNG chunk's length field is a signed 31-bit quantity; longer data takes several chunks.
inline constexpr size_t kMaxChunkData = 2147483647;

// The largest font file a face can be opened from: a HarfBuzz blob counts its bytes in an
// unsigned int. Larger files are skipped like fonts that are not installed.
inline constexpr size_t kMaxFaceBytes = std::numeric_limits<unsigned>::max();

// The most cells of an aggregation grid over all its planes, and so on a side and of categories:
// points are placed in 32-bit vector lanes, with one cell more for the points outside. A grid
// this large is far beyond any picture anyway (a count of it takes 16 GB).
inline constexpr uint64_t kMaxGridCells = 2147483646;

// How far shading spreads a non-empty cell into the empty ones around it, in cells: each empty
// cell looks at every cell within the radius, so the cost grows with its square.
inline constexpr uint32_t kMaxSpread = 64;

}  // namespace kestrine
