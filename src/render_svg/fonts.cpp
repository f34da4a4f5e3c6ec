#include "render_svg/fonts.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <variant>

#include "text/color_glyph.h"
#include "text/face.h"
#include "text/outline.h"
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

// Whether the font of `run` draws none of its glyphs: each is a colour glyph, whose text is
// drawn invisible over its picture, or a blank such as a space. A colour font (tens of
// megabytes for an emoji face) is then not embedded for nothing.
bool only_color_glyphs(const core::GlyphRun& run) {
  if (run.glyphs.empty()) return false;
  const auto face = text::open_face(run.font);
  if (!face || !face->has_color()) return false;
  return std::all_of(run.glyphs.begin(), run.glyphs.end(), [&](const core::PositionedGlyph& g) {
    return text::is_color_glyph(face->font(), g.glyph_id) ||
           text::glyph_path(face->font(), g.glyph_id).empty();
  });
}

void collect(const std::vector<core::Node>& nodes, FontTable& table, std::string& style,
             size_t& depth) {
  // Only text carries fonts; a new node kind must say whether it does.
  for (const core::Node& node : nodes) {
    std::visit(core::NodeVisitor{
                   [&](const core::TextNode& text) {
                     for (const core::GlyphRun& run : text.runs) {
                       if (!only_color_glyphs(run)) add_font(run.font, table, style);
                     }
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
