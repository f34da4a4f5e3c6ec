// The characters that never decide a face.
#pragma once

namespace kestrine::text {

// White space (the Unicode White_Space property), a control character (U+0000 to U+001F,
// U+007F to U+009F) or a directional formatting character: never reported missing and never the
// reason to switch faces.
bool is_neutral(char32_t code);

}  // namespace kestrine::text
