#include "render_pdf/font_embed.h"

#include <hb-ot.h>
#include <hb-subset.h>

#include <cmath>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "render_pdf/cff_charset.h"
#include "render_pdf/syntax.h"
#include "render_pdf/to_unicode.h"
#include "util/errors.h"

namespace kestrine::pdf {
namespace {

// Widths and metrics in thousandths of an em, to three more decimals.
constexpr int kMetricDecimals = 3;
// A PostScript name is at most 63 characters; the subset tag and its '+' take seven.
constexpr size_t kMaxNameChars = 56;
// The descriptor requires a stem width, which only matters to a reader that substitutes a font
// for a missing program; this is the usual guess for a regular weight.
constexpr int kStemV = 80;
// Font descriptor flags: the glyphs are outside the standard Latin set (always, for glyph-id
// codes), and the italic flag.
constexpr int kFlagSymbolic = 4;
constexpr int kFlagItalic = 64;
// Tables a PDF reader never reads: shaping, layout and the math table; and the colour tables,
// whose glyphs the page paints itself while the font shows them as invisible text.
constexpr hb_tag_t kDroppedTables[] = {
    HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
    HB_TAG('M', 'A', 'T', 'H'), HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'),
    HB_TAG('k', 'e', 'r', 'n'), HB_TAG('m', 'o', 'r', 'x'), HB_TAG('k', 'e', 'r', 'x'),
    HB_TAG('C', 'O', 'L', 'R'), HB_TAG('C', 'P', 'A', 'L'), HB_TAG('C', 'B', 'D', 'T'),
    HB_TAG('C', 'B', 'L', 'C'), HB_TAG('s', 'b', 'i', 'x'), HB_TAG('S', 'V', 'G', ' '),
};

struct SubsetInputDeleter {
  void operator()(hb_subset_input_t* input) const { hb_subset_input_destroy(input); }
};
struct FaceDeleter {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct BlobDeleter {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobDeleter>;

enum class Outlines : uint8_t { TrueType, Cff };

struct Program {
  Blob file;  // a font file, or a bare CFF program
  Outlines outlines;
};

bool has_table(hb_face_t* face, hb_tag_t tag) {
  const Blob table(hb_face_reference_table(face, tag));
  return hb_blob_get_length(table.get()) > 0;
}

// The face cut down to `glyphs` at their original ids (the bare CFF program of a CID-keyed face
// when `bare_cff`), or nothing when it cannot be subset or has no outlines a PDF font program
// can carry (a reader then substitutes a font, and the text still extracts).
std::optional<Program> subset_program(hb_face_t* face, const std::vector<uint16_t>& glyphs,
                                      bool bare_cff) {
  std::unique_ptr<hb_subset_input_t, SubsetInputDeleter> input(hb_subset_input_create_or_fail());
  if (!input) throw std::bad_alloc();
  hb_set_t* glyph_set = hb_subset_input_glyph_set(input.get());
  for (uint16_t glyph : glyphs) hb_set_add(glyph_set, glyph);
  hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t tag : kDroppedTables) hb_set_add(dropped, tag);
  // Hinting only sharpens glyphs at low resolutions on screen, and is a large share of a font.
  // The missing-glyph box is kept: a character no face has is drawn as it, as on the raster.
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS |
                                             HB_SUBSET_FLAGS_NO_HINTING |
                                             HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
  std::unique_ptr<hb_face_t, FaceDeleter> subset(hb_subset_or_fail(face, input.get()));
  if (!subset) return std::nullopt;
  Outlines outlines;
  if (has_table(subset.get(), HB_TAG('g', 'l', 'y', 'f'))) {
    outlines = Outlines::TrueType;
  } else if (has_table(subset.get(), HB_TAG('C', 'F', 'F', ' '))) {
    outlines = Outlines::Cff;
  } else {
    return std::nullopt;
  }
  Blob file(bare_cff && outlines == Outlines::Cff
                ? hb_face_reference_table(subset.get(), HB_TAG('C', 'F', 'F', ' '))
                : hb_face_reference_blob(subset.get()));
  if (hb_blob_get_length(file.get()) == 0) return std::nullopt;
  return Program{std::move(file), outlines};
}

// The CIDs of the glyphs of `face` when its outlines are a CID-keyed CFF program.
std::optional<std::vector<uint16_t>> face_cids(hb_face_t* face) {
  const Blob table(hb_face_reference_table(face, HB_TAG('C', 'F', 'F', ' ')));
  unsigned length = 0;
  const char* data = hb_blob_get_data(table.get(), &length);
  return cff_glyph_cids(reinterpret_cast<const uint8_t*>(data), length);
}

bool safe_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_' || c == '.';
}

// The font's name for the file: six capitals that tell this subset from the document's other
// subsets, '+', and the face's PostScript name reduced to characters that need no escape in a
// name object ("Font" when none is left).
std::string subset_font_name(hb_face_t* face, uint32_t number) {
  std::string name(6, 'A');
  name[0] = 'K';
  for (size_t k = 5; k >= 1 && number > 0; --k, number /= 26) {
    name[k] = static_cast<char>('A' + number % 26);
  }
  name += '+';
  char postscript[kMaxNameChars * 4 + 1];
  unsigned size = sizeof postscript;
  hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size,
                      postscript);
  size_t kept = 0;
  for (unsigned k = 0; k < size && kept < kMaxNameChars; ++k) {
    if (!safe_name_char(postscript[k])) continue;
    name += postscript[k];
    ++kept;
  }
  if (kept == 0) name += "Font";
  return name;
}

// A vertical metric in thousandths of an em.
double metric(hb_font_t* font, hb_ot_metrics_tag_t tag, double scale) {
  hb_position_t position = 0;
  hb_ot_metrics_get_position_with_fallback(font, tag, &position);
  return position * scale;
}

void append_metric(std::string& out, const char* key, double value) {
  out += key;
  out += ' ';
  append_number(out, std::isfinite(value) ? value : 0, kMetricDecimals);
}

// The Type0 font, which the content names: its codes are two bytes, each a CID of the
// descendant font, and the ToUnicode map gives their text.
void write_type0_font(ObjectWriter& writer, ObjectId id, const std::string& name,
                      ObjectId descendant, ObjectId to_unicode) {
  std::string body = "<</Type/Font/Subtype/Type0/BaseFont/" + name +
                     "/Encoding/Identity-H/DescendantFonts[";
  append_reference(body, descendant);
  body += "]/ToUnicode ";
  append_reference(body, to_unicode);
  body += ">>";
  writer.write(id, body);
}

// The descendant CID font: the kind of its outlines and the widths of the codes shown.
void write_descendant_font(ObjectWriter& writer, ObjectId id, const std::string& name,
                           bool truetype, ObjectId descriptor,
                           const std::map<uint16_t, double>& widths) {
  std::string body = "<</Type/Font/Subtype/";
  body += truetype ? "CIDFontType2" : "CIDFontType0";
  body += "/BaseFont/" + name +
          "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor ";
  append_reference(body, descriptor);
  // Widths of runs of consecutive codes share one array: "first [w w w]".
  body += "/W[";
  for (auto it = widths.begin(); it != widths.end();) {
    body += std::to_string(it->first);
    body += '[';
    uint16_t next = it->first;
    do {
      append_number(body, it->second, kMetricDecimals);
      body += ' ';
      ++it;
      ++next;
    } while (it != widths.end() && it->first == next && next != 0);
    body.back() = ']';
  }
  body += ']';
  if (truetype) body += "/CIDToGIDMap/Identity";
  body += ">>";
  writer.write(id, body);
}

// The font descriptor: the face's style, box and metrics, and its program (`file`) when it has
// one.
void write_font_descriptor(ObjectWriter& writer, ObjectId id, const std::string& name,
                           const text::OpenedFace& face, bool truetype,
                           std::optional<ObjectId> file) {
  hb_font_t* font = face.font();
  const double scale = 1000.0 / face.upem();
  const float italic_angle = hb_style_get_value(font, HB_STYLE_TAG_SLANT_ANGLE);
  std::string body = "<</Type/FontDescriptor/FontName/" + name + "/Flags ";
  body += std::to_string(kFlagSymbolic | (italic_angle != 0 ? kFlagItalic : 0));
  body += "/FontBBox[";
  const text::GlyphBox box = face.glyph_box().value_or(text::GlyphBox{});
  for (double v : {box.x_min, box.y_min, box.x_max, box.y_max}) {
    append_number(body, std::round(v * scale), 0);
    body += ' ';
  }
  body.back() = ']';
  append_metric(body, "/ItalicAngle", italic_angle);
  append_metric(body, "/Ascent", metric(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, scale));
  append_metric(body, "/Descent", metric(font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, scale));
  append_metric(body, "/CapHeight", metric(font, HB_OT_METRICS_TAG_CAP_HEIGHT, scale));
  body += "/StemV " + std::to_string(kStemV);
  if (file) {
    body += truetype ? "/FontFile2 " : "/FontFile3 ";
    append_reference(body, *file);
  }
  body += ">>";
  writer.write(id, body);
}

// The font program's stream. A TrueType program states its own length; a name-keyed CFF one
// travels in its OpenType wrapper, a CID-keyed one bare.
void write_font_file(ObjectWriter& writer, ObjectId id, const Program& program, bool cid_keyed) {
  unsigned length = 0;
  const char* data = hb_blob_get_data(program.file.get(), &length);
  const std::string entries = program.outlines == Outlines::TrueType
                                  ? "/Length1 " + std::to_string(length)
                              : cid_keyed ? std::string("/Subtype/CIDFontType0C")
                                          : std::string("/Subtype/OpenType");
  writer.write_stream(id, entries, reinterpret_cast<const uint8_t*>(data), length, true);
}

// The ToUnicode map's stream: the text of each code.
void write_to_unicode(ObjectWriter& writer, ObjectId id,
                      const std::map<uint16_t, std::string>& texts) {
  const std::string cmap = to_unicode_cmap(texts);
  writer.write_stream(id, "", reinterpret_cast<const uint8_t*>(cmap.data()), cmap.size(), true);
}

}  // namespace

EmbeddedFont::EmbeddedFont(const core::FontData& font, uint32_t number)
    : face_(text::open_face(font)), number_(number) {
  if (!face_) throw Panic("a font of the scene cannot be read for the PDF");
  cids_ = face_cids(face_->face());
}

EmbeddedFont::Code EmbeddedFont::use(uint16_t glyph, std::string_view text) {
  auto [entry, added] = glyphs_.try_emplace(glyph);
  Used& used = entry->second;
  if (added) {
    const double advance = hb_font_get_glyph_h_advance(face_->font(), glyph);
    used.code.width = std::round(advance * 1000.0 / face_->upem() * 1000.0) / 1000.0;
    used.code.code = !cids_ ? glyph : glyph < cids_->size() ? (*cids_)[glyph] : 0;
  }
  if (used.text.empty()) used.text = text;
  return used.code;
}

void EmbeddedFont::write(ObjectWriter& writer, ObjectId id) const {
  std::vector<uint16_t> glyph_ids;
  std::map<uint16_t, std::string> texts;   // by code
  std::map<uint16_t, double> widths;       // by code
  for (const auto& [glyph, used] : glyphs_) {
    glyph_ids.push_back(glyph);
    texts.emplace(used.code.code, used.text);
    widths.emplace(used.code.code, used.code.width);
  }
  const std::string name = subset_font_name(face_->face(), number_);
  const std::optional<Program> program =
      subset_program(face_->face(), glyph_ids, cids_.has_value());
  const bool truetype = !program || program->outlines == Outlines::TrueType;

  const ObjectId descendant = writer.reserve();
  const ObjectId descriptor = writer.reserve();
  const ObjectId to_unicode = writer.reserve();
  const std::optional<ObjectId> file =
      program ? std::optional<ObjectId>(writer.reserve()) : std::nullopt;
  write_type0_font(writer, id, name, descendant, to_unicode);
  write_descendant_font(writer, descendant, name, truetype, descriptor, widths);
  write_font_descriptor(writer, descriptor, name, *face_, truetype, file);
  if (program) write_font_file(writer, *file, *program, cids_.has_value());
  write_to_unicode(writer, to_unicode, texts);
}

}  // namespace kestrine::pdf
