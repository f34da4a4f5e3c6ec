// The registry's data, written by tools/gen_colormaps.py into colormap_data.cpp.
//
// The distinct colormap tables lie back to back in one read-only block, 768 bytes each
// (256 entries of r, g, b); an entry names its table by the table's first byte in that block,
// so aliases cost one row and no bytes. Palettes do the same with their colours in a second
// block. Both entry lists are in ascending byte order of their names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "color/interp.h"
#include "color/registry.h"

namespace kestrine::color::data {

inline constexpr size_t kTableBytes = kTableEntries * 3;
inline constexpr size_t kColormapCount = 127;
inline constexpr size_t kDistinctTables = 122;
inline constexpr size_t kColormapBlockBytes = kDistinctTables * kTableBytes;
inline constexpr size_t kPaletteCount = 25;
inline constexpr size_t kPaletteColors = 1748;
inline constexpr size_t kPaletteBlockBytes = kPaletteColors * 3;

struct ColormapEntry {
  std::string_view name;
  uint32_t table_start;  // byte offset into kColormapBlock
  ColormapCategory category;
};

struct PaletteEntry {
  std::string_view name;
  uint32_t first_byte;  // byte offset into kPaletteBlock
  uint32_t color_count;
};

extern const std::array<uint8_t, kColormapBlockBytes> kColormapBlock;
extern const std::array<ColormapEntry, kColormapCount> kColormapEntries;
extern const std::array<uint8_t, kPaletteBlockBytes> kPaletteBlock;
extern const std::array<PaletteEntry, kPaletteCount> kPaletteEntries;

}  // namespace kestrine::color::data
