// Standard base64 (RFC 4648, section 4): the alphabet A-Z a-z 0-9 + /, padded with '=' to a
// multiple of four characters, no line breaks. The vector writers embed fonts and images with
// it inside data: URLs, where a line break would end the URL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrine {

// Appends the encoding of `size` bytes at `data`.
void append_base64(std::string& out, const uint8_t* data, size_t size);

}  // namespace kestrine
