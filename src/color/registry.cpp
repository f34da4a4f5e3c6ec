/*
 * Looks up colormaps and palettes in the compiled-in entry tables. Each colormap entry points at a
 * byte offset in one shared block that holds kTableEntries packed RGB triples per map. Each
 * palette entry gives a first byte and a colour count in a separate palette block. colors_at
 * unpacks such triples for both. colormap_table tries the exact name first and only then the
 * reversed form, and the listings return names in entry-table order.
 */
#include "color/registry.h"

#include <algorithm>
#include <utility>

#include "color/colormap_data.h"

namespace kestrine::color {
namespace {

// Consulted only after an exact lookup has failed, so a registered name always wins.
constexpr std::string_view kReversedSuffix = "_r";

constexpr std::pair<std::string_view, ColormapCategory> kCategoryNames[] = {
    {"perceptually_uniform", ColormapCategory::PerceptuallyUniform},
    {"sequential", ColormapCategory::Sequential},
    {"diverging", ColormapCategory::Diverging},
    {"cyclic", ColormapCategory::Cyclic},
    {"miscellaneous", ColormapCategory::Miscellaneous},
};

// The registries are small (127 and 25 rows): a straight scan is as fast as any index here.
const data::ColormapEntry* find_colormap(std::string_view name) {
  // The scan stops at the first match, so an earlier entry would shadow a later one with the same
  // name.
  for (const auto& entry : data::kColormapEntries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Reads exactly 3 * count bytes as r, g, b triples: with count 2, bytes 0 to 5 give two colours.
std::vector<Rgb8> colors_at(const uint8_t* bytes, size_t count) {
  std::vector<Rgb8> colors(count);
  for (size_t i = 0; i < count; ++i) {
    colors[i] = Rgb8{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  }
  return colors;
}

std::vector<Rgb8> stored_table(const data::ColormapEntry& entry) {
  // table_start is a byte offset into the block, not an entry number.
  return colors_at(data::kColormapBlock.data() + entry.table_start, kTableEntries);
}

}  // namespace

std::optional<ColormapCategory> colormap_category_from_name(std::string_view name) {
  for (const auto& [text, category] : kCategoryNames) {
    if (text == name) return category;
  }
  return std::nullopt;
}

std::optional<std::vector<Rgb8>> colormap_table(std::string_view name) {
  if (const auto* entry = find_colormap(name)) return stored_table(*entry);
  if (!name.ends_with(kReversedSuffix)) return std::nullopt;
  // Drops the two suffix bytes, so "abc_r" looks up "abc".
  const auto* entry = find_colormap(name.substr(0, name.size() - kReversedSuffix.size()));
  if (entry == nullptr) return std::nullopt;
  auto table = stored_table(*entry);
  // Entry 0 becomes the stored table's last entry, so the low end takes the original high colour.
  std::reverse(table.begin(), table.end());
  return table;
}

std::vector<std::string_view> list_colormaps() {
  std::vector<std::string_view> names;
  names.reserve(data::kColormapEntries.size());
  for (const auto& entry : data::kColormapEntries) names.push_back(entry.name);
  return names;
}

std::vector<std::string_view> list_colormaps(ColormapCategory category) {
  std::vector<std::string_view> names;
  // No reserve, because the match count is unknown; a category without entries gives an empty
  // list.
  for (const auto& entry : data::kColormapEntries) {
    if (entry.category == category) names.push_back(entry.name);
  }
  return names;
}

std::optional<std::vector<Rgb8>> categorical_palette(std::string_view name) {
  for (const auto& entry : data::kPaletteEntries) {
    if (entry.name == name) {
      // color_count colours are read from first_byte, so the bytes read run up to first_byte + 3 *
      // color_count.
      return colors_at(data::kPaletteBlock.data() + entry.first_byte, entry.color_count);
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> list_palettes() {
  std::vector<std::string_view> names;
  names.reserve(data::kPaletteEntries.size());
  for (const auto& entry : data::kPaletteEntries) names.push_back(entry.name);
  return names;
}

}  // namespace kestrine::color
