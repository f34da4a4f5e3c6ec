#include "text/face.h"

#include <array>
#include <utility>

#include "text/color_glyph.h"
#include "text/font_table.h"
#include "util/bounded_cache.h"
#include "util/errors.h"

namespace kestrine::text {
namespace {

// Opening a face is cheap, but HarfBuzz builds its shaping plans, lookup accelerators and
// sanitized tables per face, lazily; reopening the bytes for every text call would redo that
// work each time. Opened faces are therefore kept per buffer. A session uses a handful (four
// body faces, the math faces, the fallback chain); the limit only matters when faces are loaded
// again and again (each change of the preferred families loads new buffers), and the cache is
// then emptied rather than grown, since every entry keeps its font bytes alive.
constexpr size_t kOpenedFaceLimit = 32;

// The 'head' table: at least 54 bytes with the magic number 0x5F0F3CF5 at offset 12.
constexpr size_t kHeadBytes = 54;
constexpr size_t kHeadMagicOffset = 12;
constexpr uint32_t kHeadMagic = 0x5F0F3CF5;
constexpr size_t kHeadXMin = 36, kHeadYMin = 38, kHeadXMax = 40, kHeadYMax = 42;

bool has_valid_head(hb_face_t* face) {
  const FontTable head(face, HB_TAG('h', 'e', 'a', 'd'));
  return head.size() >= kHeadBytes && head.u32(kHeadMagicOffset) == kHeadMagic;
}

// Glyph extents this far out, 4096 em at the largest units per em, come only from damaged or
// hostile fonts: HarfBuzz turns a colour glyph's paint bounds into integers however far its
// transforms throw them, and its fallback mark positioning adds extents up, which would then
// overflow.
constexpr hb_position_t kMaxExtent = hb_position_t{1} << 26;

// The parent font's extents of `glyph`, or none when any of them is that far out.
hb_bool_t bounded_glyph_extents(hb_font_t* font, void*, hb_codepoint_t glyph,
                                hb_glyph_extents_t* extents, void*) {
  if (!hb_font_get_glyph_extents(hb_font_get_parent(font), glyph, extents)) return false;
  const auto& e = *extents;
  for (hb_position_t v : {e.x_bearing, e.y_bearing, e.width, e.height}) {
    if (v >= kMaxExtent || v <= -kMaxExtent) {
      *extents = {};
      return false;
    }
  }
  return true;
}

// Functions that take everything from the parent font but its glyph extents, bounded.
hb_font_funcs_t* bounded_extents_funcs() {
  static hb_font_funcs_t* const funcs = [] {
    hb_font_funcs_t* made = hb_font_funcs_create();
    hb_font_funcs_set_glyph_extents_func(made, bounded_glyph_extents, nullptr, nullptr);
    hb_font_funcs_make_immutable(made);
    return made;
  }();
  return funcs;
}

// The font every call shapes, measures and draws `face` with: HarfBuzz's own, with its glyph
// extents bounded.
hb_font_t* bounded_font(hb_face_t* face) {
  hb_font_t* parent = hb_font_create(face);
  hb_font_make_immutable(parent);
  hb_font_t* font = hb_font_create_sub_font(parent);
  hb_font_destroy(parent);  // the sub-font holds its own reference
  hb_font_set_funcs(font, bounded_extents_funcs(), nullptr, nullptr);
  hb_font_make_immutable(font);
  return font;
}

// The HarfBuzz face of `font` when the bytes hold an OpenType face at its index (a font file
// or a collection, with glyphs and a header); null otherwise.
hb_face_t* parse_face(const core::FontData& font) {
  if (!font.bytes || font.bytes->empty() || font.bytes->size() > kMaxFaceBytes) return nullptr;
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.bytes->data()),
                                   static_cast<unsigned>(font.bytes->size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = nullptr;
  if (font.index < hb_face_count(blob)) face = hb_face_create(blob, font.index);
  hb_blob_destroy(blob);
  if (face != nullptr && (hb_face_get_glyph_count(face) == 0 || !has_valid_head(face))) {
    hb_face_destroy(face);
    face = nullptr;
  }
  return face;
}

using FaceKey = std::pair<const std::vector<uint8_t>*, uint32_t>;

BoundedCache<FaceKey, std::shared_ptr<const OpenedFace>>& face_cache() {
  static BoundedCache<FaceKey, std::shared_ptr<const OpenedFace>> cache(kOpenedFaceLimit);
  return cache;
}

// The faces a thread opened last. Text calls from several threads would otherwise all queue on
// the cache lock for faces that are long open; an entry keeps its bytes alive, so its address
// cannot stand for other bytes while it is here.
constexpr size_t kRememberedFaces = 8;

struct RememberedFaces {
  std::array<std::pair<FaceKey, std::shared_ptr<const OpenedFace>>, kRememberedFaces> faces;
  size_t next = 0;  // the entry replaced next

  const std::shared_ptr<const OpenedFace>* find(const FaceKey& key) const {
    for (const auto& [k, face] : faces) {
      if (face && k == key) return &face;
    }
    return nullptr;
  }
  void add(const FaceKey& key, std::shared_ptr<const OpenedFace> face) {
    faces[next] = {key, std::move(face)};
    next = (next + 1) % kRememberedFaces;
  }
};

// The face of `font` from the process-wide cache, opened now when it is not there.
std::shared_ptr<const OpenedFace> shared_face(const core::FontData& font, const FaceKey& key) {
  if (auto face = face_cache().find(key)) return *face;
  // Parsed outside the lock, so that threads shaping with faces already open never wait for a
  // new one.
  hb_face_t* parsed = parse_face(font);
  if (parsed == nullptr) return nullptr;
  auto opened = std::make_shared<const OpenedFace>(font.bytes, parsed);
  hb_face_destroy(parsed);  // the font holds its own reference
  return face_cache().insert(key, std::move(opened));
}

}  // namespace

OpenedFace::OpenedFace(core::SharedBytes bytes, hb_face_t* face)
    : bytes_(std::move(bytes)),
      font_(bounded_font(face)),
      cmap_(face),
      has_color_(has_color_tables(face)) {
  const FontTable head(face, HB_TAG('h', 'e', 'a', 'd'));
  GlyphBox box;
  box.x_min = head.i16(kHeadXMin);
  box.y_min = head.i16(kHeadYMin);
  box.x_max = head.i16(kHeadXMax);
  box.y_max = head.i16(kHeadYMax);
  if (box.x_min < box.x_max && box.y_min < box.y_max) glyph_box_ = box;
}

OpenedFace::~OpenedFace() { hb_font_destroy(font_); }

std::shared_ptr<const OpenedFace> open_face(const core::FontData& font) {
  thread_local RememberedFaces remembered;
  const FaceKey key{font.bytes.get(), font.index};
  if (const auto* face = remembered.find(key)) return *face;
  auto face = shared_face(font, key);
  if (face) remembered.add(key, face);
  return face;
}

std::shared_ptr<const OpenedFace> require_face(const core::FontData& font) {
  auto face = open_face(font);
  if (!face) throw ValueError("invalid font data");
  return face;
}

}  // namespace kestrine::text
