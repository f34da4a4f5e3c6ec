// Flate (zlib) compression of PDF streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrine::pdf {

// Streams are compressed at zlib's fastest level. Content streams are mostly decimal digits of
// coordinates and colours, on which the lazy matching of levels 4 and up spends five to twenty
// times as long for output only 5 to 15% smaller (a million-point line: 3 ms against 57 ms at
// level 6); repeated operators and the zeros of images and font tables shrink well either way.
inline constexpr int kFlateLevel = 1;

// The zlib stream (header, deflate data, Adler-32) of `size` bytes at `data`, which a reader
// decodes with /FlateDecode.
std::vector<uint8_t> flate(const uint8_t* data, size_t size);

}  // namespace kestrine::pdf
