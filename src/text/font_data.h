// Font files in shared immutable buffers (core::FontData: the bytes plus the face index).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/glyphs.h"

namespace kestrine::text {

// A new shared buffer holding a copy of `size` bytes.
core::SharedBytes copy_bytes(const uint8_t* data, size_t size);

// The whole file at `path` in a shared buffer, or nothing when it cannot be opened, is not a
// regular file, is empty, is larger than any face can be (kMaxFaceBytes), does not fit in the
// memory available, or cannot be read in full. Never waits on a special file such as a FIFO.
// While a buffer of the same state of the file (path, device, inode, size and times) is alive,
// that buffer is handed out again instead of a new read.
std::optional<core::SharedBytes> read_font_file(const std::string& path);

}  // namespace kestrine::text
