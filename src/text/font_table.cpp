#include "text/font_table.h"

namespace kestrine::text {

FontTable::FontTable(hb_face_t* face, hb_tag_t tag) : blob_(hb_face_reference_table(face, tag)) {
  unsigned length = 0;
  data_ = reinterpret_cast<const uint8_t*>(hb_blob_get_data(blob_, &length));
  size_ = data_ != nullptr ? length : 0;
}

FontTable::~FontTable() { hb_blob_destroy(blob_); }

}  // namespace kestrine::text
