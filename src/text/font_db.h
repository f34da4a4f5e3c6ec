// The host font database: the faces the host's font configuration lists, then the embedded
// Liberation Sans faces, answering "the face of family F closest to this weight and style".
//
// Design. fontconfig is used to enumerate, never to match: its matching substitutes aliases
// and generic families and would answer "Arial" with whatever the host configured, while a
// plotting library must say plainly that a named family is absent. So the database is a flat
// list of face records (source, index, family names, PostScript name, weight, stretch, slant)
// copied out of fontconfig once, and a query keeps the faces that list the requested family
// byte for byte, then narrows them by the CSS font-matching steps: stretch, then style, then
// weight; ties go to the face listed first, so host faces win over the embedded ones that are
// registered after them. Bytes are not read at scan time: a face's file is read when a query
// picks it, and the embedded faces are referenced in memory and handed out without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/glyphs.h"
#include "text/face_style.h"

namespace kestrine::text {

enum class Slant { kNormal, kItalic, kOblique };

struct FaceRecord {
  std::string path;          // the font file, or empty for a face registered from memory
  core::SharedBytes memory;  // the bytes of a face registered from memory
  uint32_t index = 0;        // the face inside the file
  std::vector<std::string> families;
  std::string postscript_name;
  double weight = 400;   // OpenType weight class, 1 to 1000
  double stretch = 100;  // width in percent of normal
  Slant slant = Slant::kNormal;
};

class FontDb {
 public:
  // Adds the faces of the host's font configuration (fontconfig, honouring FONTCONFIG_FILE);
  // when no configuration can be read, of the standard font directories instead.
  void load_system_fonts();
  // Adds the face at `index` of the font bytes `memory`, described by its own tables.
  void register_memory(core::SharedBytes memory, uint32_t index);

  // The best face of `family` for weight 400 or 700 (bold), normal stretch and normal or italic
  // style; nothing when no face lists the family.
  std::optional<size_t> query(const std::string& family, FaceStyle style) const;
  const FaceRecord& face(size_t id) const { return faces_[id]; }
  // The face's bytes (see read_font_file) with its index; nothing when its file cannot be read
  // or its bytes no longer open as a face.
  std::optional<core::FontData> load(size_t id) const;

 private:
  std::vector<FaceRecord> faces_;
};

// The database of the process, built on first use: the host's faces, then the four embedded
// Liberation Sans faces (regular, bold, italic, bold italic).
const FontDb& font_db();

}  // namespace kestrine::text
