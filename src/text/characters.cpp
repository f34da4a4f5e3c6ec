#include "text/characters.h"

namespace kestrine::text {

bool is_neutral(char32_t code) {
  if (code <= 0x20 || (code >= 0x7F && code <= 0xA0)) return true;  // controls, space, NBSP
  switch (code) {
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return code >= 0x2000 && code <= 0x200A;
  }
}

}  // namespace kestrine::text
