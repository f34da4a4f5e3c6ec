#include "text/resolve.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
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
// `generation` counts the times the map was emptied (changed under the lock, read without it by
// body_font).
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

std::optional<ResolvedFace> cached_face_lock_held(const BodyCache& cache, FaceStyle style) {
  if (!cache.faces) return std::nullopt;
  auto found = cache.faces->find(style);
  if (found == cache.faces->end()) return std::nullopt;
  return found->second;
}

// One entry per style asked for; absent where BODY_CACHE lacks the style.
using Entries = std::vector<std::optional<ResolvedFace>>;

// The entries of `styles` in BODY_CACHE, and the generation of the map they were read from.
Entries cached_entries(std::span<const FaceStyle> styles, uint64_t& generation) {
  BodyCache& cache = body_cache();
  std::lock_guard lock(cache.mutex);
  generation = cache.generation.load(std::memory_order_relaxed);
  Entries entries;
  for (FaceStyle style : styles) entries.push_back(cached_face_lock_held(cache, style));
  return entries;
}

// Stores `entries` where the map of `generation` lacks their style and replaces each by the
// entry stored, so that the first resolution published wins. Nothing is stored in a map emptied
// since `generation`: the entries may resolve a list that has been replaced.
void publish(std::span<const FaceStyle> styles, Entries& entries, uint64_t generation) {
  BodyCache& cache = body_cache();
  std::lock_guard lock(cache.mutex);
  if (cache.generation.load(std::memory_order_relaxed) != generation) return;
  if (!cache.faces) cache.faces.emplace();
  for (size_t k = 0; k < styles.size(); ++k) {
    entries[k] = cache.faces->try_emplace(styles[k], *entries[k]).first->second;
  }
}

// The entries of `styles`, all present, and the generation of the map they belong to. Missing
// styles are resolved with no lock held (see the header).
Entries body_entries(std::span<const FaceStyle> styles, uint64_t& generation) {
  Entries entries = cached_entries(styles, generation);
  if (std::ranges::all_of(entries, [](const auto& entry) { return entry.has_value(); })) {
    return entries;
  }
  const std::vector<std::string> families = get_sans_serif();
  for (size_t k = 0; k < styles.size(); ++k) {
    if (!entries[k]) entries[k] = resolve_from_host(families, styles[k]);
  }
  publish(styles, entries, generation);
  return entries;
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
  uint64_t generation = 0;
  return *body_entries(std::span(&style, 1), generation).front();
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
  entry.font = body_entries(std::span(&style, 1), entry.generation).front()->font;
  return *entry.font;
}

std::array<core::FontData, 4> body_faces() {
  constexpr FaceStyle kOrder[] = {kRegular, kBold, kItalic, kBoldItalic};
  uint64_t generation = 0;
  Entries entries = body_entries(kOrder, generation);
  std::array<core::FontData, 4> faces;
  for (size_t k = 0; k < faces.size(); ++k) faces[k] = std::move(entries[k]->font);
  return faces;
}

}  // namespace kestrine::text
