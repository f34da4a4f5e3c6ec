// The fallback split.
//
// A label is shaped with its own face wherever that face has the characters, because kerning
// and ligatures only exist within one face; only the characters it lacks go to the first face
// of the fallback chain that has them. The text is cut into maximal runs of one face each, and
// the cut is made per character, never inside one: white space and control characters stay
// with the run they are in (so "x = ★" keeps its spaces in the primary face and a leading run
// of spaces is shaped with the primary face), and a character that no face has stays with the
// primary face, which draws its missing-glyph box. Runs are shaped independently and laid end
// to end: each run's glyphs are shifted by the advances of the runs before it, summed in double
// precision as the shaper advances its own pen, so x positions continue without a gap or an
// overlap however long the text. Each run keeps its own substring, and its clusters count from the start of it.
// Each face is opened once per call (the opened faces are shared), so choosing a face costs one
// character-map lookup per face tried.
#include "text/fallback_split.h"

#include <memory>

#include "text/characters.h"
#include "text/face.h"
#include "text/missing_glyphs.h"
#include "text/shape.h"
#include "util/utf8.h"

namespace kestrine::text {
namespace {

// The faces of one call: 0 is the primary face, k the k-th fallback face (null when its bytes
// are not a font, so it never has a character).
class FaceChoice {
 public:
  FaceChoice(const core::FontData& primary, const FontList& fallbacks)
      : primary_(open_face(primary)) {
    for (const auto& font : fallbacks) fallbacks_.push_back(open_face(font));
  }

  // The face for a non-neutral character.
  size_t face_for(char32_t code) const {
    if (primary_ && primary_->has(code)) return 0;
    for (size_t k = 0; k < fallbacks_.size(); ++k) {
      if (fallbacks_[k] && fallbacks_[k]->has(code)) return k + 1;
    }
    return 0;
  }

 private:
  std::shared_ptr<const OpenedFace> primary_;
  std::vector<std::shared_ptr<const OpenedFace>> fallbacks_;
};

// Appends runs shaped from consecutive substrings, shifting each by the advance so far.
class RunWriter {
 public:
  RunWriter(std::vector<core::GlyphRun>& runs, float size) : runs_(runs), size_(size) {}

  void close_run(const core::FontData& font, std::string_view text) {
    if (text.empty()) return;
    core::GlyphRun run = shape_text(font, text, size_);
    for (auto& glyph : run.glyphs) glyph.x = static_cast<float>(pen_x_ + glyph.x);
    pen_x_ += advance_sum(run);
    runs_.push_back(std::move(run));
  }

 private:
  std::vector<core::GlyphRun>& runs_;
  float size_;
  double pen_x_ = 0;  // the advances of the runs closed so far
};

}  // namespace

std::vector<core::GlyphRun> shape_with_fallback(const core::FontData& primary,
                                                const FontList& fallbacks, std::string_view text,
                                                float size) {
  if (text.empty() || missing_glyphs(primary, text).empty()) {
    return {shape_text(primary, text, size)};
  }
  const FaceChoice choice(primary, fallbacks);
  auto font_of = [&](size_t face) -> const core::FontData& {
    return face == 0 ? primary : fallbacks[face - 1];
  };
  std::vector<core::GlyphRun> runs;
  RunWriter writer(runs, size);
  size_t run_start = 0;
  size_t run_face = 0;
  for_each_character(text, [&](const Character& c) {
    const size_t face = is_neutral(c.code) ? run_face : choice.face_for(c.code);
    if (face != run_face && c.offset > 0) {
      writer.close_run(font_of(run_face), text.substr(run_start, c.offset - run_start));
      run_start = c.offset;
    }
    run_face = face;
  });
  writer.close_run(font_of(run_face), text.substr(run_start));
  if (runs.empty()) runs.push_back(shape_text(primary, text, size));
  return runs;
}

}  // namespace kestrine::text
