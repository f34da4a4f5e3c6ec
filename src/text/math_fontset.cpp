/*
 * Keeps one process-wide, mutex-guarded flag that chooses between the "sans" and "stix" math
 * faces, and turns it into a name or into font data. The setter checks the name before it takes
 * the lock, so a rejected name leaves the flag as it was. get_mathtext_fontset and math_font both
 * read the flag through math_fontset_is_stix.
 */
#include "text/math_fontset.h"

#include <cstdio>
#include <mutex>

#include "text/characters.h"
#include "text/embedded.h"
#include "util/errors.h"
#include "util/utf8.h"

namespace kestrine::text {
namespace {

struct MathFontset {
  std::mutex mutex;
  bool stix = false;
};

// A function-local static, built on first use; the language makes its initialization thread-safe.
MathFontset& math_fontset() {
  static MathFontset setting;
  return setting;
}

bool is_control(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// `text` in double quotes, with quotes, backslashes and control characters escaped (\t, \r,
// \n, \0, else \u{hex}) so that an invisible or multi-line name shows plainly in the message.
std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  for_each_character(text, [&](const Character& c) {
    switch (c.code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (is_control(c.code)) {
          char escape[16];
          std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c.code));
          out += escape;
        } else {
          // Copies the character's own bytes from `text` rather than re-encoding `c.code`.
          out.append(text.substr(c.offset, c.length));
        }
    }
  });
  return out + "\"";
}

}  // namespace

std::string get_mathtext_fontset() { return math_fontset_is_stix() ? "stix" : "sans"; }

void set_mathtext_fontset(std::string_view name) {
  // The comparison is exact and case-sensitive, so "STIX" or " stix" throws, and nothing is locked
  // or changed.
  if (name != "sans" && name != "stix") {
    throw ValueError("unknown mathtext fontset " + quoted_literal(name) +
                     "; expected 'sans' or 'stix'");
  }
  MathFontset& setting = math_fontset();
  std::lock_guard lock(setting.mutex);
  // Every accepted name other than "stix" is "sans", so one bool holds the whole setting.
  setting.stix = name == "stix";
}

bool math_fontset_is_stix() {
  MathFontset& setting = math_fontset();
  std::lock_guard lock(setting.mutex);
  return setting.stix;
}

core::FontData math_font() { return math_fontset_is_stix() ? stix_math_font() : fira_math_font(); }

}  // namespace kestrine::text
