// Bidi runs through SheenBidi.
//
// Most labels hold no character that reads right to left, and for them the algorithm can only
// give one run at level 0; a scan for such a character costs far less than the algorithm's
// allocations, so it runs first. Below U+0580 every character is left to right or neutral, so
// a text whose bytes all lie below the lead byte of U+0580 needs no decoding at all.
#include "text/bidi.h"

#include <SheenBidi/SheenBidi.h>

#include <memory>
#include <new>

#include "util/utf8.h"

namespace kestrine::text {
namespace {

constexpr unsigned char kFirstLeadByteAboveLatin = 0xD6;  // the lead byte of U+0580

template <class Ref, void (*Release)(Ref)>
struct Releaser {
  void operator()(Ref ref) const { Release(ref); }
};
using Algorithm = std::unique_ptr<const _SBAlgorithm, Releaser<SBAlgorithmRef, SBAlgorithmRelease>>;
using Paragraph = std::unique_ptr<const _SBParagraph, Releaser<SBParagraphRef, SBParagraphRelease>>;
using Line = std::unique_ptr<const _SBLine, Releaser<SBLineRef, SBLineRelease>>;

// Whether a character of this bidi type can put anything of a paragraph it opens or stands in
// above level 0.
bool raises_level(SBBidiType type) {
  return type == SBBidiTypeR || type == SBBidiTypeAL || type == SBBidiTypeAN ||
         SBBidiTypeIsFormat(type);
}

bool all_left_to_right(std::string_view text) {
  bool below = true;
  for (const char byte : text) below &= static_cast<unsigned char>(byte) < kFirstLeadByteAboveLatin;
  if (below) return true;
  bool found = false;
  for_each_character(text, [&](const Character& c) {
    found = found || raises_level(SBCodepointGetBidiType(c.code));
  });
  return !found;
}

SBLevel base_level(ParagraphDirection direction) {
  switch (direction) {
    case ParagraphDirection::LeftToRight:
      return 0;
    case ParagraphDirection::RightToLeft:
      return 1;
    case ParagraphDirection::FirstStrong:
      break;
  }
  return SBLevelDefaultLTR;
}

template <class Ref>
Ref created(Ref ref) {
  if (ref == nullptr) throw std::bad_alloc();
  return ref;
}

}  // namespace

std::vector<BidiRun> bidi_runs(std::string_view text, ParagraphDirection direction) {
  if (text.empty()) return {};
  if (direction == ParagraphDirection::FirstStrong && all_left_to_right(text)) {
    return {BidiRun{0, text.size(), 0}};
  }
  const SBCodepointSequence sequence{SBStringEncodingUTF8, text.data(), text.size()};
  const Algorithm algorithm(created(SBAlgorithmCreate(&sequence)));
  std::vector<BidiRun> runs;
  for (size_t offset = 0; offset < text.size();) {
    const Paragraph paragraph(created(SBAlgorithmCreateParagraph(
        algorithm.get(), offset, text.size() - offset, base_level(direction))));
    const size_t length = SBParagraphGetLength(paragraph.get());
    const Line line(created(SBParagraphCreateLine(paragraph.get(), offset, length)));
    const SBRun* line_runs = SBLineGetRunsPtr(line.get());
    for (size_t k = 0; k < SBLineGetRunCount(line.get()); ++k) {
      runs.push_back(BidiRun{line_runs[k].offset, line_runs[k].length, line_runs[k].level});
    }
    offset += length;
  }
  return runs;
}

}  // namespace kestrine::text
