#include "core/color_mapper.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "util/errors.h"
#include "util/thread_pool.h"

namespace kestrine::core {
namespace {

constexpr size_t kEntryBytes = 4;

constexpr Color kNoColor{0, 0, 0, 0};
// Values per task of the parallel pass: large enough that handing out work costs nothing.
constexpr size_t kMapGrain = 1 << 16;

// Lookup tables hold 256 entries; a longer buffer's extra bytes are never read.
constexpr size_t kMaxEntries = 256;

std::vector<Color> decode_entries(const std::vector<uint8_t>& lut) {
  std::vector<Color> entries(std::min(lut.size() / kEntryBytes, kMaxEntries));
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint8_t* bytes = lut.data() + i * kEntryBytes;
    entries[i] = Color{bytes[0], bytes[1], bytes[2], bytes[3]};
  }
  return entries;
}

}  // namespace

namespace detail {

void missing_entry(size_t count, uint32_t index) {
  throw Panic("index out of range: the lookup table has " + std::to_string(count) +
              " entries but entry " + std::to_string(index) + " was needed");
}

}  // namespace detail

ColorMapper::ColorMapper(std::shared_ptr<const std::vector<uint8_t>> lut, std::string_view norm,
                         double vmin, double vmax)
    : lut_(std::move(lut)), entries_(decode_entries(*lut_)), norm_(ScaleFn::parse(norm)) {
  lo_ = norm_.forward(vmin);
  double hi = norm_.forward(vmax);
  // Also covers vmin >= vmax and NaN bounds: the range is then taken as one unit wide.
  span_ = lo_ < hi ? hi - lo_ : 1.0;
}

// The hot loop of map_colors. Everything it reads is copied into locals first: the output is
// written through byte-sized members, which may alias anything, so members read through `this`
// would be reloaded for every value.
LargeArray<Color> ColorMapper::map_all(const std::vector<double>& values) const {
  const size_t n = values.size();
  LargeArray<Color> colors = large_array<Color>(n);
  const ScaleFn norm = norm_;
  const double lo = lo_;
  const double span = span_;
  const Color* entries = entries_.data();
  const size_t count = entries_.size();
  const double* in = values.data();
  Color* out = colors.get();
  // A full table holds every index lut_index can give, so the common case needs no bounds check;
  // a linear norm (the common norm) needs no per-value dispatch.
  const bool full_table = count == kMaxEntries;
  const bool linear = norm.kind == ScaleKind::Linear;
  parallel_for_ranges(n, kMapGrain, [&](size_t begin, size_t end) {
    double t;
    if (full_table && linear) {
      for (size_t i = begin; i < end; ++i) {
        out[i] = detail::clamped_position(in[i], lo, span, t) ? entries[lut_index(t)] : kNoColor;
      }
      return;
    }
    for (size_t i = begin; i < end; ++i) {
      out[i] = detail::clamped_position(norm.forward(in[i]), lo, span, t)
                   ? detail::entry_at(entries, count, lut_index(t))
                   : kNoColor;
    }
  });
  return colors;
}

}  // namespace kestrine::core
