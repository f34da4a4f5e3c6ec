// Big-endian integers: the byte order of font tables and of PNG chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrine {

// Reads fields of a buffer with bounds checks: a field that reaches beyond the end of a short
// or damaged buffer reads as 0, so no input can make a read leave it.
class BigEndianReader {
 public:
  BigEndianReader() = default;
  BigEndianReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  size_t size() const { return size_; }
  bool fits(size_t offset, size_t bytes) const {
    return offset <= size_ && bytes <= size_ - offset;
  }
  uint8_t u8(size_t offset) const { return fits(offset, 1) ? data_[offset] : 0; }
  uint16_t u16(size_t offset) const {
    return fits(offset, 2) ? static_cast<uint16_t>(data_[offset] << 8 | data_[offset + 1]) : 0;
  }
  int16_t i16(size_t offset) const { return static_cast<int16_t>(u16(offset)); }
  uint32_t u32(size_t offset) const {
    return static_cast<uint32_t>(u16(offset)) << 16 | u16(offset + 2);
  }
  // An unsigned field of `bytes` (1 to 4) bytes.
  uint32_t unsigned_of(size_t offset, uint32_t bytes) const {
    uint32_t value = 0;
    for (uint32_t k = 0; k < bytes; ++k) value = value << 8 | u8(offset + k);
    return value;
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

inline void append_u16_be(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

inline void append_u32_be(std::vector<uint8_t>& out, uint32_t value) {
  append_u16_be(out, static_cast<uint16_t>(value >> 16));
  append_u16_be(out, static_cast<uint16_t>(value));
}

}  // namespace kestrine
