#include "text/characters.h"

namespace kestrine::text {
namespace {

// The marks, embeddings, overrides and isolates that steer the bidi algorithm. The shaper
// hides them whatever the face, so no face lacks them.
bool is_bidi_control(char32_t code) {
  return code == 0x061C || code == 0x200E || code == 0x200F ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

bool is_neutral(char32_t code) {
  if (code <= 0x20 || (code >= 0x7F && code <= 0xA0)) return true;  // controls, space, NBSP
  switch (code) {
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return (code >= 0x2000 && code <= 0x200A) || is_bidi_control(code);
  }
}

}  // namespace kestrine::text
