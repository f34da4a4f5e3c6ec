/*
 * Marks the bytes of a run's text that lie in a cluster holding a painted glyph. The marked bytes
 * are then written inside `<tspan fill-opacity="0">` pieces. `painted_bytes` gives one mark per
 * byte of `run.text`, and `append_text_hiding` takes those marks.
 */
#include "render_svg/color_text.h"

#include <algorithm>
#include <cstdint>

#include "util/xml_text.h"

namespace kestrine::svg {

std::vector<bool> painted_bytes(const core::GlyphRun& run,
                                const std::vector<const std::string*>& paints) {
  // With no painted glyph, an empty result lets the text be written in one piece.
  if (std::none_of(paints.begin(), paints.end(), [](const std::string* id) { return id; })) {
    return {};
  }
  // A cluster runs from its start to the next cluster's start, whatever order the glyphs
  // stand in.
  std::vector<uint32_t> starts;
  for (const core::PositionedGlyph& glyph : run.glyphs) starts.push_back(glyph.cluster);
  std::sort(starts.begin(), starts.end());
  const size_t size = run.text.size();
  std::vector<bool> hidden(size, false);
  for (size_t k = 0; k < run.glyphs.size() && k < paints.size(); ++k) {
    const uint32_t start = run.glyphs[k].cluster;
    if (paints[k] == nullptr || start >= size) continue;
    // For example, with sorted starts {0, 3, 3, 7} and 10 bytes of text, a painted glyph at
    // cluster 3 hides bytes 3 to 6. The repeated start is skipped, and a glyph at cluster 7 runs
    // to the end.
    const auto next = std::upper_bound(starts.begin(), starts.end(), start);
    const size_t end = next == starts.end() ? size : std::min<size_t>(*next, size);
    std::fill(hidden.begin() + start, hidden.begin() + end, true);
  }
  return hidden;
}

void append_text_hiding(std::string& out, std::string_view text, const std::vector<bool>& hidden) {
  if (hidden.empty()) {
    append_xml_text(out, text);
    return;
  }
  for (size_t begin = 0; begin < text.size();) {
    const bool hide = hidden[begin];
    size_t end = begin + 1;
    while (end < text.size() && hidden[end] == hide) ++end;
    if (hide) out += "<tspan fill-opacity=\"0\">";
    append_xml_text(out, text.substr(begin, end - begin));
    if (hide) out += "</tspan>";
    begin = end;
  }
}

}  // namespace kestrine::svg
