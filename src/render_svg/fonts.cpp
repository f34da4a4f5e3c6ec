#include "render_svg/fonts.h"

#include <cstring>
#include <string_view>
#include <variant>

#include "util/base64.h"

namespace kestrine::svg {
namespace {

constexpr std::string_view kFamilyPrefix = "KestrineFont";

// The media type of a font file by its leading tag, so that readers that check it take the
// data: URL; anything else is taken for TrueType.
std::string_view font_media_type(const std::vector<uint8_t>& bytes) {
  const auto tagged = [&](const char tag[4]) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), tag, 4) == 0;
  };
  if (tagged("OTTO")) return "font/otf";
  if (tagged("ttcf")) return "font/collection";
  if (tagged("wOFF")) return "font/woff";
  if (tagged("wOF2")) return "font/woff2";
  return "font/ttf";
}

void add_font(const core::FontData& font, FontTable& table, std::string& style) {
  if (!font.bytes || !table.files.insert(font.bytes).second) return;
  std::string family(kFamilyPrefix);
  family += std::to_string(table.families.size());
  style += "@font-face { font-family: '";
  style += family;
  style += "'; src: url(data:";
  style += font_media_type(*font.bytes);
  style += ";base64,";
  append_base64(style, font.bytes->data(), font.bytes->size());
  style += "); }\n";
  table.families.push_back(std::move(family));
}

void collect(const std::vector<core::Node>& nodes, FontTable& table, std::string& style,
             size_t& depth) {
  // Only text carries fonts; a new node kind must say whether it does.
  for (const core::Node& node : nodes) {
    std::visit(core::NodeVisitor{
                   [&](const core::TextNode& text) {
                     for (const core::GlyphRun& run : text.runs) add_font(run.font, table, style);
                   },
                   [&](const core::Group& group) {
                     core::GroupLevel level(depth);
                     collect(group.children, table, style, depth);
                   },
                   [](const core::PathNode&) {}, [](const core::ImageNode&) {},
                   [](const core::MarkersNode&) {}},
               node.value);
  }
}

}  // namespace

const std::string* FontTable::family_of(const core::FontData& font) const {
  const std::optional<size_t> number = files.find(font.bytes);
  return number ? &families[*number] : nullptr;
}

void collect_fonts(const std::vector<core::Node>& nodes, FontTable& table, std::string& style) {
  size_t depth = 0;
  collect(nodes, table, style, depth);
}

}  // namespace kestrine::svg
