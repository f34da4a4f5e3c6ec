#include "text/resolve.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "text/embedded.h"
#include "text/font_db.h"

namespace kestrine::text {
namespace {

// SANS_SERIF: the configured list; absent means the default list.
struct SansSerif {
  std::mutex mutex;
  std::optional<std::vector<std::string>> families;
};

SansSerif& sans_serif() {
  static SansSerif setting;
  return setting;
}

// BODY_CACHE: the resolved styles; absent until the first resolution after a change.
// `generation` counts the times the map was emptied (changed under the lock, read without it).
struct BodyCache {
  std::mutex mutex;
  std::optional<std::map<FaceStyle, ResolvedFace>> faces;
  std::atomic<uint64_t> generation{0};
};

BodyCache& body_cache() {
  static BodyCache cache;
  return cache;
}

const char* embedded_postscript_name(FaceStyle style) {
  if (style.bold) return style.italic ? "LiberationSans-BoldItalic" : "LiberationSans-Bold";
  return style.italic ? "LiberationSans-Italic" : "LiberationSans-Regular";
}

// The entry of `style`, resolved now when the map lacks it. `families` is the preferred list,
// copied from SANS_SERIF on first need and kept for the caller's later styles.
const ResolvedFace& cached_face_lock_held(BodyCache& cache, FaceStyle style,
                                          std::optional<std::vector<std::string>>& families) {
  if (!cache.faces) cache.faces.emplace();
  auto found = cache.faces->find(style);
  if (found != cache.faces->end()) return found->second;
  if (!families) families = get_sans_serif();
  return cache.faces->emplace(style, resolve_from_host(*families, style)).first->second;
}

}  // namespace

std::vector<std::string> default_sans_serif() { return {"Arial", "Helvetica", "Liberation Sans"}; }

std::vector<std::string> get_sans_serif() {
  SansSerif& setting = sans_serif();
  std::lock_guard lock(setting.mutex);
  return setting.families.value_or(default_sans_serif());
}

void set_sans_serif(std::vector<std::string> families) {
  {
    SansSerif& setting = sans_serif();
    std::lock_guard lock(setting.mutex);
    if (families.empty()) {
      setting.families.reset();
    } else {
      setting.families = std::move(families);
    }
  }
  BodyCache& cache = body_cache();
  std::lock_guard lock(cache.mutex);
  cache.faces.reset();
  cache.generation.fetch_add(1, std::memory_order_release);
}

ResolvedFace resolve_from_host(const std::vector<std::string>& families, FaceStyle style) {
  const FontDb& db = font_db();
  for (const auto& name : families) {
    auto id = db.query(name, style);
    if (!id) continue;
    auto font = db.load(*id);
    if (!font) continue;
    const FaceRecord& record = db.face(*id);
    return {record.families.empty() ? name : record.families.front(), record.postscript_name,
            std::move(*font)};
  }
  return {"Liberation Sans", embedded_postscript_name(style), liberation_sans_font(style)};
}

ResolvedFace resolve_body(FaceStyle style) {
  BodyCache& cache = body_cache();
  std::lock_guard lock(cache.mutex);
  std::optional<std::vector<std::string>> families;
  return cached_face_lock_held(cache, style, families);
}

// Every text call asks for a body face. Threads adding text at once would queue on the
// BODY_CACHE lock for an answer that changes only with the preferred list, so each thread
// remembers the fonts it was given, with the generation of the map they came from, and takes
// the lock again only after the map was emptied.
core::FontData body_font(FaceStyle style) {
  struct Remembered {
    uint64_t generation = 0;
    std::optional<core::FontData> font;
  };
  thread_local std::array<Remembered, 4> remembered;
  BodyCache& cache = body_cache();
  Remembered& entry = remembered[style.bold * 2 + style.italic];
  if (entry.font && entry.generation == cache.generation.load(std::memory_order_acquire)) {
    return *entry.font;
  }
  std::lock_guard lock(cache.mutex);
  std::optional<std::vector<std::string>> families;
  entry.font = cached_face_lock_held(cache, style, families).font;
  entry.generation = cache.generation.load(std::memory_order_relaxed);
  return *entry.font;
}

std::array<core::FontData, 4> body_faces() {
  BodyCache& cache = body_cache();
  std::lock_guard lock(cache.mutex);
  std::optional<std::vector<std::string>> families;  // copied once for all four
  std::array<core::FontData, 4> faces;
  const FaceStyle order[] = {kRegular, kBold, kItalic, kBoldItalic};
  for (size_t k = 0; k < faces.size(); ++k) {
    faces[k] = cached_face_lock_held(cache, order[k], families).font;
  }
  return faces;
}

}  // namespace kestrine::text
