// Math text as a sequence of code points, so that every position is one character, and back.
#pragma once

#include <string>
#include <string_view>

namespace kestrine::math {

// The characters of UTF-8 `text`; bytes that form no character read as U+FFFD.
std::u32string decode_utf8(std::string_view text);
// The UTF-8 form of `chars`.
std::string encode_utf8(std::u32string_view chars);

}  // namespace kestrine::math
