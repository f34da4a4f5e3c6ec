#include "text/font_db.h"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "text/embedded.h"
#include "text/face.h"
#include "text/font_data.h"

namespace kestrine::text {
namespace {

// The directories scanned when no font configuration can be read; the last two are under HOME.
constexpr const char* kSystemFontDirs[] = {"/usr/share/fonts/", "/usr/local/share/fonts/"};
constexpr const char* kHomeFontDirs[] = {".fonts", ".local/share/fonts"};

// fontconfig lists every format FreeType reads; HarfBuzz reads OpenType only (TrueType and CFF
// outlines, in single files and collections). Bitmap, Type 1 and similar faces are left out so
// that a family never resolves to bytes no text call could use.
bool is_opentype_format(const FcPattern* pattern) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(pattern, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  const std::string name(reinterpret_cast<const char*>(format));
  return name == "TrueType" || name == "CFF";
}

// A numeric property: a variable face lists a range, of which its default instance (what the
// faces are drawn with) is taken to be the value nearest `usual`.
std::optional<double> number_or_range(const FcPattern* pattern, const char* object,
                                      double usual) {
  double value = 0;
  if (FcPatternGetDouble(pattern, object, 0, &value) == FcResultMatch) return value;
  FcRange* range = nullptr;
  double begin = 0, end = 0;
  if (FcPatternGetRange(pattern, object, 0, &range) == FcResultMatch &&
      FcRangeGetDouble(range, &begin, &end)) {
    return std::clamp(usual, begin, end);
  }
  return std::nullopt;
}

constexpr double kFcRegular = FC_WEIGHT_REGULAR;

std::optional<FaceRecord> record_from_pattern(const FcPattern* pattern) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  if (!is_opentype_format(pattern)) return std::nullopt;
  int index = 0;
  FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
  // Indices above 0xFFFF name instances of a variable face, which is only ever drawn at its
  // default instance: the face itself is listed once more with its plain index.
  if (index < 0 || index > 0xFFFF) return std::nullopt;
  FaceRecord record;
  record.path = reinterpret_cast<const char*>(file);
  record.index = static_cast<uint32_t>(index);
  FcChar8* text = nullptr;
  for (int k = 0; FcPatternGetString(pattern, FC_FAMILY, k, &text) == FcResultMatch; ++k) {
    record.families.emplace_back(reinterpret_cast<const char*>(text));
  }
  if (FcPatternGetString(pattern, FC_POSTSCRIPT_NAME, 0, &text) == FcResultMatch) {
    record.postscript_name = reinterpret_cast<const char*>(text);
  }
  record.weight = FcWeightToOpenTypeDouble(
      number_or_range(pattern, FC_WEIGHT, kFcRegular).value_or(kFcRegular));
  record.stretch = number_or_range(pattern, FC_WIDTH, FC_WIDTH_NORMAL).value_or(FC_WIDTH_NORMAL);
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(pattern, FC_SLANT, 0, &slant);
  record.slant = slant == FC_SLANT_ITALIC    ? Slant::kItalic
                 : slant == FC_SLANT_OBLIQUE ? Slant::kOblique
                                             : Slant::kNormal;
  return record;
}

// The faces of a fontconfig configuration: its configured directories when the configuration
// file (FONTCONFIG_FILE, or the system's) can be read, else the standard directories.
std::vector<FaceRecord> host_faces() {
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return {};
  FcFontSet* set = nullptr;
  if (FcConfigParseAndLoad(config, nullptr, FcTrue)) {
    if (FcConfigBuildFonts(config)) set = FcConfigGetFonts(config, FcSetSystem);
  } else {
    std::vector<std::string> dirs(std::begin(kSystemFontDirs), std::end(kSystemFontDirs));
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
      for (const char* dir : kHomeFontDirs) dirs.push_back(std::string(home) + "/" + dir);
    }
    for (const auto& dir : dirs) {
      FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(dir.c_str()));
    }
    set = FcConfigGetFonts(config, FcSetApplication);
  }
  std::vector<FaceRecord> faces;
  for (int k = 0; set != nullptr && k < set->nfont; ++k) {
    if (auto record = record_from_pattern(set->fonts[k])) faces.push_back(std::move(*record));
  }
  FcConfigDestroy(config);
  return faces;
}

std::string name_entry(hb_face_t* face, hb_ot_name_id_t id) {
  unsigned length = hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, nullptr, nullptr);
  if (length == 0) return {};
  std::string text(length + 1, '\0');  // room for the terminator HarfBuzz writes
  unsigned size = length + 1;
  hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &size, text.data());
  text.resize(size);
  return text;
}

// The CSS font-matching steps, each a rank (smaller is better) of one property against the
// request, for normal stretch and a weight of 400 or 700.
using Rank = std::pair<int, double>;

Rank stretch_rank(double stretch) {
  // Normal first, then narrower faces from the widest down, then wider ones upward.
  return stretch <= 100 ? Rank{0, 100 - stretch} : Rank{1, stretch - 100};
}

Rank slant_rank(Slant slant, bool italic) {
  if (slant == Slant::kOblique) return {1, 0};
  return {slant == (italic ? Slant::kItalic : Slant::kNormal) ? 0 : 2, 0};
}

Rank weight_rank(double weight, double wanted) {
  constexpr double kLightEnd = 500;  // a request of 400 to 500 first looks up to here
  if (wanted <= kLightEnd) {
    if (weight >= wanted && weight <= kLightEnd) return {0, weight - wanted};
    if (weight < wanted) return {1, wanted - weight};
    return {2, weight - kLightEnd};
  }
  return weight >= wanted ? Rank{0, weight - wanted} : Rank{1, wanted - weight};
}

// Keeps the candidates of smallest rank.
template <class RankOf>
void keep_best(std::vector<size_t>& candidates, RankOf&& rank_of) {
  Rank best = rank_of(candidates.front());
  for (size_t id : candidates) best = std::min(best, rank_of(id));
  std::erase_if(candidates, [&](size_t id) { return rank_of(id) != best; });
}

constexpr double kRegularWeight = 400;
constexpr double kBoldWeight = 700;

}  // namespace

void FontDb::load_system_fonts() {
  for (auto& record : host_faces()) faces_.push_back(std::move(record));
}

void FontDb::register_memory(core::SharedBytes memory, uint32_t index) {
  auto opened = open_face(core::FontData{memory, index});
  if (!opened) return;
  FaceRecord record;
  record.memory = std::move(memory);
  record.index = index;
  for (hb_ot_name_id_t id : {HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY, HB_OT_NAME_ID_FONT_FAMILY}) {
    std::string family = name_entry(opened->face(), id);
    if (!family.empty() && std::find(record.families.begin(), record.families.end(), family) ==
                               record.families.end()) {
      record.families.push_back(std::move(family));
    }
  }
  record.postscript_name = name_entry(opened->face(), HB_OT_NAME_ID_POSTSCRIPT_NAME);
  record.weight = hb_style_get_value(opened->font(), HB_STYLE_TAG_WEIGHT);
  record.stretch = hb_style_get_value(opened->font(), HB_STYLE_TAG_WIDTH);
  record.slant = hb_style_get_value(opened->font(), HB_STYLE_TAG_ITALIC) != 0 ? Slant::kItalic
                                                                             : Slant::kNormal;
  faces_.push_back(std::move(record));
}

std::optional<size_t> FontDb::query(const std::string& family, FaceStyle style) const {
  std::vector<size_t> candidates;
  for (size_t id = 0; id < faces_.size(); ++id) {
    const auto& families = faces_[id].families;
    if (std::find(families.begin(), families.end(), family) != families.end()) {
      candidates.push_back(id);
    }
  }
  if (candidates.empty()) return std::nullopt;
  const double weight = style.bold ? kBoldWeight : kRegularWeight;
  keep_best(candidates, [&](size_t id) { return stretch_rank(faces_[id].stretch); });
  keep_best(candidates, [&](size_t id) { return slant_rank(faces_[id].slant, style.italic); });
  keep_best(candidates, [&](size_t id) { return weight_rank(faces_[id].weight, weight); });
  return candidates.front();  // ids ascend: the face listed first
}

std::optional<core::FontData> FontDb::load(size_t id) const {
  const FaceRecord& record = faces_[id];
  std::optional<core::SharedBytes> bytes =
      record.memory ? record.memory : read_font_file(record.path);
  if (!bytes) return std::nullopt;
  core::FontData font{std::move(*bytes), record.index};
  // A file damaged, cut short or replaced since the scan counts as not installed, so that the
  // face resolution hands out is one every text call can use.
  if (!open_face(font)) return std::nullopt;
  return font;
}

const FontDb& font_db() {
  static const FontDb db = [] {
    FontDb built;
    built.load_system_fonts();
    for (FaceStyle style : {kRegular, kBold, kItalic, kBoldItalic}) {
      built.register_memory(liberation_sans_font(style).bytes, 0);
    }
    return built;
  }();
  return db;
}

}  // namespace kestrine::text
