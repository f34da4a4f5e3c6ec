// Flate (zlib) compression of PDF streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrine::pdf {

// Streams are compressed at this level: zlib's middle setting, which keeps large content streams
// fast to write while repetitive drawing operators still shrink several times.
inline constexpr int kFlateLevel = 6;

// The zlib stream (header, deflate data, Adler-32) of `size` bytes at `data`, which a reader
// decodes with /FlateDecode.
std::vector<uint8_t> flate(const uint8_t* data, size_t size);

}  // namespace kestrine::pdf
