// One table of a face, read field by field with bounds checks: a field that reaches beyond the
// end of a short or damaged table reads as 0, so no font can make a read leave the table.
#pragma once

#include <hb.h>

#include "util/big_endian.h"

namespace kestrine::text {

class FontTable : public BigEndianReader {
 public:
  // Holds a reference to the table's bytes; an absent table is empty.
  FontTable(hb_face_t* face, hb_tag_t tag) : FontTable(hb_face_reference_table(face, tag)) {}
  ~FontTable() { hb_blob_destroy(blob_); }
  FontTable(const FontTable&) = delete;
  FontTable& operator=(const FontTable&) = delete;

  bool exists() const { return size() > 0; }

 private:
  explicit FontTable(hb_blob_t* blob);

  hb_blob_t* blob_;
};

}  // namespace kestrine::text
