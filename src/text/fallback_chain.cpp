#include "text/fallback_chain.h"

#include "text/font_db.h"
#include "text/math_fontset.h"

namespace kestrine::text {
namespace {

// Broad-coverage families, symbol faces first so that symbols keep a consistent design; the
// colour emoji face last, for the pictographs none of the others has.
constexpr const char* kFallbackFamilies[] = {
    "DejaVu Sans", "Noto Sans Symbols 2", "Noto Sans Symbols", "Noto Sans Math",
    "Segoe UI Symbol", "Symbola", "FreeSerif", "Noto Sans CJK JP", "Noto Sans",
    "Arial Unicode MS", "Noto Color Emoji",
};

}  // namespace

const std::shared_ptr<const FontList>& fallback_faces() {
  static const std::shared_ptr<const FontList> chain = [] {
    auto faces = std::make_shared<FontList>();
    faces->push_back(math_font());
    const FontDb& db = font_db();
    for (const char* family : kFallbackFamilies) {
      auto id = db.query(family, kRegular);
      if (!id) continue;
      if (auto font = db.load(*id)) faces->push_back(std::move(*font));
    }
    return std::shared_ptr<const FontList>(std::move(faces));
  }();
  return chain;
}

}  // namespace kestrine::text
