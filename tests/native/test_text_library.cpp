// The text library below the Python interface, with the embedded faces only (no host fonts):
// the runs of the fallback split and their glyph positions, damaged font bytes, the bound of
// the metrics cache, the math font context, and text drawn in bands. Run by
// tests/test_native.py; exits non-zero with a message on the first failure of each check.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "render_raster/render.h"
#include "tests/native/check.h"
#include "text/embedded.h"
#include "text/fallback_split.h"
#include "text/math_fonts.h"
#include "text/math_fontset.h"
#include "text/missing_glyphs.h"
#include "text/shape.h"
#include "text/vmetrics.h"
#include "util/errors.h"

using namespace kestrine;

namespace {


bool same_face(const core::FontData& a, const core::FontData& b) {
  return a.bytes == b.bytes && a.index == b.index;
}

// The runs have the given texts and faces, every run has glyphs, each run's clusters count from
// its own start, and every run starts where the previous one's advances end.
void expect_runs(const std::vector<core::GlyphRun>& runs,
                 const std::vector<std::pair<std::string, core::FontData>>& expected,
                 const std::string& label) {
  bool ok = runs.size() == expected.size();
  float pen = 0;
  for (size_t k = 0; ok && k < runs.size(); ++k) {
    const core::GlyphRun& run = runs[k];
    ok = run.text == expected[k].first && same_face(run.font, expected[k].second) &&
         !run.glyphs.empty() && run.glyphs.front().x == pen && run.glyphs.front().cluster == 0;
    for (const auto& glyph : run.glyphs) ok = ok && glyph.cluster < run.text.size();
    float own = 0;
    for (const auto& glyph : run.glyphs) own += glyph.advance;
    const auto& last = run.glyphs.back();
    ok = ok && std::fabs(last.x + last.advance - (pen + own)) < 1e-4f;
    pen += own;
  }
  expect(ok, label);
}

// Copies of `font` with bytes of the tables this library reads itself (cmap, head, hhea, OS/2,
// post) overwritten at random, and copies cut short: each is shaped, measured and looked up
// through; none may crash or read outside its buffer (the sanitizer build checks the latter).
bool survives_damage(const core::FontData& font, uint32_t seed) {
  const std::vector<uint8_t>& bytes = *font.bytes;
  auto u16 = [&](size_t at) { return static_cast<size_t>(bytes[at] << 8 | bytes[at + 1]); };
  auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  std::vector<std::pair<size_t, size_t>> tables;  // offset, length
  for (size_t k = 0, count = u16(4); k < count; ++k) {
    const std::string tag(reinterpret_cast<const char*>(&bytes[12 + 16 * k]), 4);
    if (tag == "cmap" || tag == "head" || tag == "hhea" || tag == "OS/2" || tag == "post") {
      tables.emplace_back(u32(12 + 16 * k + 8), u32(12 + 16 * k + 12));
    }
  }
  std::minstd_rand random(seed);
  for (int trial = 0; trial < 150; ++trial) {
    auto damaged = std::make_shared<std::vector<uint8_t>>(bytes);
    if (trial % 10 == 9) {
      damaged->resize(random() % bytes.size());
    } else {
      const auto [offset, length] = tables[random() % tables.size()];
      for (int k = 0; k < 12; ++k) (*damaged)[offset + random() % length] = random() & 0xFF;
    }
    const core::FontData copy{std::move(damaged), 0};
    text::missing_glyphs(copy, "Az09 \u2102\u4e00\U0001F600\u0378");
    try {
      text::shape_text(copy, "Hamburg \u2102 1.5", 12, false);
      text::font_vmetrics(copy, 12);
    } catch (const ValueError&) {
      // a face that no longer parses
    }
  }
  return true;
}

template <class Call>
bool throws_invalid_font_data(Call&& call) {
  try {
    call();
  } catch (const ValueError& error) {
    return std::string(error.what()) == "invalid font data";
  }
  return false;
}

}  // namespace

int main() {
  const core::FontData sans = text::liberation_sans_font(text::kRegular);
  const core::FontData fira = text::fira_math_font();
  const text::FontList chain{fira};
  const std::string double_struck_c = "\u2102";  // in Fira Math, not in Liberation Sans

  expect_runs(text::shape_with_fallback(sans, chain, "Hello", 12), {{"Hello", sans}},
              "a text the face covers is one run");
  expect_runs(text::shape_with_fallback(sans, chain, "A " + double_struck_c + "B", 12),
              {{"A ", sans}, {double_struck_c, fira}, {"B", sans}},
              "Latin, a fallback-only character, Latin: three runs, the space before it first");
  expect_runs(text::shape_with_fallback(sans, chain, "  " + double_struck_c, 12),
              {{"  ", sans}, {double_struck_c, fira}},
              "leading spaces are a run of the primary face");
  const std::string two_fallback = double_struck_c + " " + double_struck_c;
  expect_runs(text::shape_with_fallback(sans, chain, two_fallback + "x", 9),
              {{two_fallback, fira}, {"x", sans}},
              "a space between fallback characters stays in their run");
  expect_runs(text::shape_with_fallback(sans, chain, "a\u0378b\x01", 12),
              {{"a\u0378b\x01", sans}}, "characters no face has stay with the primary face");

  const auto empty = text::shape_with_fallback(sans, chain, "", 12);
  expect(empty.size() == 1 && empty[0].glyphs.empty() && empty[0].text.empty(),
         "an empty text is one empty run");
  expect(std::signbit(text::advance_sum(empty[0])), "an empty run measures -0.0");

  const core::FontData damaged{std::make_shared<const std::vector<uint8_t>>(1000, 7), 0};
  const core::FontData no_such_face{sans.bytes, 1};
  for (const auto& font : {damaged, no_such_face}) {
    expect(throws_invalid_font_data([&] { text::shape_text(font, "a", 10, false); }),
           "shape_text of bytes that are not a face fails with invalid font data");
    expect(throws_invalid_font_data([&] { text::font_vmetrics(font, 10); }),
           "font_vmetrics of bytes that are not a face fails with invalid font data");
    expect(text::missing_glyphs(font, "ab a\tc\n") == std::vector<char32_t>{'a', 'b', 'c'},
           "every non-neutral character is missing from bytes that are not a face");
  }

  for (int k = 0; k < 65; ++k) text::font_vmetrics(core::FontData{sans.bytes, 0}, 10);
  const size_t one_face = text::raw_vmetrics_cache_size();
  for (int k = 0; k < 64; ++k) {  // with the first, 65 distinct buffers
    auto copy = std::make_shared<const std::vector<uint8_t>>(*fira.bytes);
    text::font_vmetrics(core::FontData{copy, 0}, 10);
  }
  expect(one_face == 1 && text::raw_vmetrics_cache_size() == 1,
         "measuring 65 distinct buffers in turn leaves only the last one cached");

  const std::array<core::FontData, 4> body = {
      text::liberation_sans_font(text::kRegular), text::liberation_sans_font(text::kBold),
      text::liberation_sans_font(text::kItalic), text::liberation_sans_font(text::kBoldItalic)};
  for (const char* set : {"sans", "stix"}) {
    text::set_mathtext_fontset(set);
    const bool stix = std::string(set) == "stix";
    const text::MathFonts fonts = text::math_fonts(text::math_font(), body, "body-boldoblique");
    expect(same_face(fonts.body[0], body[0]) && same_face(fonts.body[1], body[2]) &&
               same_face(fonts.body[2], body[1]) && same_face(fonts.body[3], body[3]),
           "math context body faces are indexed by bold * 2 + italic");
    expect(same_face(fonts.primary, stix ? text::stix_math_font() : fira) &&
               fonts.secondary.has_value() == !stix && fonts.stix == stix &&
               same_face(fonts.symbol, text::math_symbol_font()) && fonts.bold && fonts.italic,
           std::string("math context under the ") + set + " set");
  }
  text::set_mathtext_fontset("sans");

  expect(survives_damage(sans, 1) && survives_damage(fira, 2),
         "damaged character maps and metrics tables neither crash nor read out of bounds");

  // A page of text busy enough to be painted in bands: every band must pass over the runs and
  // glyphs it does not reach, and draw the others exactly as a single band does.
  core::Scene page(640, 480);
  for (int k = 0; k < 500; ++k) {
    core::TextNode node;
    node.runs = text::shape_with_fallback(sans, chain, "x = " + std::to_string(k * 37.25) +
                                                           " " + double_struck_c, 14 + k % 7);
    node.x = 5 + (k % 5) * 125;
    node.y = 12 + (k / 5) * 4.7;
    node.color = core::Color{20, 40, 200, 230};
    page.push_node(core::Node{std::move(node)});
  }
  raster::RenderOptions one_band;
  one_band.allow_bands = false;
  const raster::Pixmap banded = raster::render_pixmap(page, false, 200.0 / 72);
  const raster::Pixmap single = raster::render_pixmap(page, false, 200.0 / 72, one_band);
  expect(raster::scene_work(page.root(), {200.0 / 72, 0, 0, 200.0 / 72, 0, 0}) >= 400000 &&
             std::equal(banded.data(), banded.data() + banded.byte_size(), single.data()),
         "text drawn in bands is the same as in one band");
  return checks_result();
}
