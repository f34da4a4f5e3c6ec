// Deflate, and the checksums of the formats built on it: the one place that talks to the
// compression library.
//
// Callers either compress a whole buffer into a zlib stream (PDF streams, at a level of their
// choice) or compress pieces as raw deflate that they join themselves (the sliced PNG stream):
// every piece but the last ends with a sync flush, which byte-aligns it without a final block,
// so pieces compressed independently concatenate into one valid stream, and their Adler-32
// values fold into the stream's checksum with adler32_combine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrine::codec {

// How a raw-deflate piece ends: with a sync flush (more pieces follow) or the final block.
enum class DeflateEnd : uint8_t { SyncFlush, Finish };

// The raw deflate data of `size` bytes at `data`, compressed at `level` (0 to 9).
std::vector<uint8_t> raw_deflate(const uint8_t* data, size_t size, int level, DeflateEnd end);

// The two-byte zlib header that announces deflate with a 32 KiB window at `level`.
void append_zlib_header(std::vector<uint8_t>& out, int level);

// The complete zlib stream (header, deflate data, Adler-32) of `size` bytes at `data`.
std::vector<uint8_t> zlib_stream(const uint8_t* data, size_t size, int level);

// The checksum with `size` more bytes at `data` folded in; start from kAdler32Start.
inline constexpr uint32_t kAdler32Start = 1;
uint32_t adler32(uint32_t adler, const uint8_t* data, size_t size);
// The Adler-32 of two pieces joined, from the checksum of each and the second one's length.
uint32_t adler32_combine(uint32_t first, uint32_t second, size_t second_size);

// CRC-32 with `size` more bytes at `data` folded in; start from 0.
uint32_t crc32(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace kestrine::codec
