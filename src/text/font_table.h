// One table of a face, read field by field with bounds checks: a field that reaches beyond the
// end of a short or damaged table reads as 0, so no font can make a read leave the table.
#pragma once

#include <hb.h>

#include <cstddef>
#include <cstdint>

namespace kestrine::text {

class FontTable {
 public:
  // Holds a reference to the table's bytes; an absent table is empty.
  FontTable(hb_face_t* face, hb_tag_t tag);
  ~FontTable();
  FontTable(const FontTable&) = delete;
  FontTable& operator=(const FontTable&) = delete;

  bool exists() const { return size_ > 0; }
  size_t size() const { return size_; }
  bool fits(size_t offset, size_t bytes) const {
    return offset <= size_ && bytes <= size_ - offset;
  }
  // Big-endian fields at byte offsets.
  uint8_t u8(size_t offset) const { return fits(offset, 1) ? data_[offset] : 0; }
  uint16_t u16(size_t offset) const {
    return fits(offset, 2) ? static_cast<uint16_t>(data_[offset] << 8 | data_[offset + 1]) : 0;
  }
  int16_t i16(size_t offset) const { return static_cast<int16_t>(u16(offset)); }
  uint32_t u32(size_t offset) const {
    return static_cast<uint32_t>(u16(offset)) << 16 | u16(offset + 2);
  }

 private:
  hb_blob_t* blob_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace kestrine::text
