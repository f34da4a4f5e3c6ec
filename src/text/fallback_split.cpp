// The fallback split.
//
// The bidi algorithm first cuts a label into directional runs and orders them for display, so
// that "abc שלום 123 def" reads "abc 123 םולש def" on the page; each directional run is shaped
// in its own direction. Within one, a label is shaped with its own face wherever that face has
// the characters, because kerning and ligatures only exist within one face; only the characters
// it lacks go to the first face of the fallback chain that has them. A directional run is cut
// into maximal stretches of one face each, and the cut is made per character, never inside one:
// white space and control characters stay with the stretch they are in (so "x = ★" keeps its
// spaces in the primary face and a leading run of spaces is shaped with the primary face), and
// a character that no face has stays with the primary face, which draws its missing-glyph box.
//
// Stretches are shaped independently and laid end to end in display order (a right-to-left
// run's stretches from its end to its start): each one's glyphs are shifted by the advances of
// those before it, summed in double precision as the shaper advances its own pen, so x positions
// continue without a gap or an overlap however long the text. Each run keeps its own substring,
// and its clusters count from the start of it. The runs are handed back in the order of the
// text, so that their texts joined are the label and writers that carry text keep it readable.
// Each face is opened once per call (the opened faces are shared), so choosing a face costs one
// character-map lookup per face tried.
#include "text/fallback_split.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "text/bidi.h"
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

// Bytes [offset, offset + length) of the label, drawn with one face.
struct Stretch {
  size_t offset = 0;
  size_t length = 0;
  size_t face = 0;
};

// The stretches of one directional run in the order of the text: the whole run in the primary
// face when there is no choice to make.
std::vector<Stretch> face_stretches(std::string_view text, const BidiRun& run,
                                    const FaceChoice* choice) {
  if (choice == nullptr) return {Stretch{run.offset, run.length, 0}};
  std::vector<Stretch> stretches;
  Stretch current{run.offset, 0, 0};
  for_each_character(text.substr(run.offset, run.length), [&](const Character& c) {
    const size_t face = is_neutral(c.code) ? current.face : choice->face_for(c.code);
    if (face != current.face && c.offset > 0) {
      current.length = run.offset + c.offset - current.offset;
      stretches.push_back(current);
      current.offset = run.offset + c.offset;
    }
    current.face = face;
  });
  current.length = run.offset + run.length - current.offset;
  stretches.push_back(current);
  return stretches;
}

// Shapes stretches in display order, each placed where the ones before it end, and hands the
// runs back in the order of the text.
class RunWriter {
 public:
  explicit RunWriter(float size) : size_(size) {}

  void place(const core::FontData& font, std::string_view text, const Stretch& stretch,
             bool right_to_left) {
    core::GlyphRun run =
        shape_text(font, text.substr(stretch.offset, stretch.length), size_, right_to_left);
    for (auto& glyph : run.glyphs) glyph.x = static_cast<float>(pen_x_ + glyph.x);
    run.pen_x = static_cast<float>(pen_x_);
    pen_x_ += advance_sum(run);
    placed_.push_back(Placed{stretch.offset, std::move(run)});
  }

  std::vector<core::GlyphRun> in_text_order() && {
    std::sort(placed_.begin(), placed_.end(),
              [](const Placed& a, const Placed& b) { return a.offset < b.offset; });
    std::vector<core::GlyphRun> runs;
    runs.reserve(placed_.size());
    for (Placed& placed : placed_) runs.push_back(std::move(placed.run));
    return runs;
  }

 private:
  struct Placed {
    size_t offset;
    core::GlyphRun run;
  };
  float size_;
  double pen_x_ = 0;  // the advances of the runs placed so far
  std::vector<Placed> placed_;
};

}  // namespace

std::vector<core::GlyphRun> shape_with_fallback(const core::FontData& primary,
                                                const FontList& fallbacks, std::string_view text,
                                                float size) {
  if (text.empty()) return {shape_text(primary, text, size, false)};
  std::optional<FaceChoice> choice;
  if (!fallbacks.empty() && !missing_glyphs(primary, text).empty()) {
    choice.emplace(primary, fallbacks);
  }
  auto font_of = [&](size_t face) -> const core::FontData& {
    return face == 0 ? primary : fallbacks[face - 1];
  };
  RunWriter writer(size);
  for (const BidiRun& directional : bidi_runs(text)) {
    std::vector<Stretch> stretches =
        face_stretches(text, directional, choice ? &*choice : nullptr);
    if (directional.right_to_left()) std::reverse(stretches.begin(), stretches.end());
    for (const Stretch& stretch : stretches) {
      writer.place(font_of(stretch.face), text, stretch, directional.right_to_left());
    }
  }
  return std::move(writer).in_text_order();
}

std::vector<core::GlyphRun> shape_line(const core::FontData& font, std::string_view text,
                                       float size) {
  return shape_with_fallback(font, {}, text, size);
}

}  // namespace kestrine::text
