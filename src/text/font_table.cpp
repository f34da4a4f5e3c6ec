/*
 * Turns a HarfBuzz table blob into a bounds-checked big-endian reader over its bytes, keeping the
 * blob alive until destruction.
 */
#include "text/font_table.h"

namespace kestrine::text {
namespace {

BigEndianReader reader_of(hb_blob_t* blob) {
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  return {reinterpret_cast<const uint8_t*>(data), length};
}

}  // namespace

FontTable::FontTable(hb_blob_t* blob) : BigEndianReader(reader_of(blob)), blob_(blob) {}

}  // namespace kestrine::text
