#include "core/color_mapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "util/errors.h"
#include "util/thread_pool.h"

namespace kestrine::core {
namespace {

constexpr size_t kEntryBytes = 4;
static_assert(sizeof(Color) == kEntryBytes, "colours are copied as their four bytes");

constexpr Color kNoColor{0, 0, 0, 0};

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

[[noreturn]] void missing_entry(size_t count, uint32_t index) {
  throw ContractPanic("index out of range: the lookup table has " + std::to_string(count) +
              " entries but entry " + std::to_string(index) + " was needed");
}

// The clamped position t of the norm's value p between lo and lo + span, or false when p is not
// finite (the value has no colour).
inline bool clamped_position(double p, double lo, double span, double& t) {
  if (!std::isfinite(p)) return false;
  // Written out rather than std::clamp: a NaN t (NaN bounds) must stay NaN.
  t = (p - lo) / span;
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  return true;
}

}  // namespace

ColorMapper::ColorMapper(std::shared_ptr<const std::vector<uint8_t>> lut, std::string_view norm,
                         double vmin, double vmax)
    : lut_(std::move(lut)), entries_(decode_entries(*lut_)), norm_(ScaleFn::parse(norm)) {
  lo_ = norm_.forward(vmin);
  double hi = norm_.forward(vmax);
  // Also covers vmin >= vmax and NaN bounds: the range is then taken as one unit wide.
  span_ = lo_ < hi ? hi - lo_ : 1.0;
}

// The hot loop of map_colors and of colormapped images. Everything it reads is copied into
// locals first: the output is written as bytes, which may alias anything, so members read through
// `this` would be reloaded for every value.
void ColorMapper::map_span(const double* in, ptrdiff_t step, size_t count, uint8_t* rgba,
                           float* positions) const {
  const ScaleFn norm = norm_;
  const double lo = lo_;
  const double span = span_;
  const Color* entries = entries_.data();
  const size_t entry_count = entries_.size();
  // A full table holds every index lut_index can give, so the common case needs no bounds check;
  // a linear norm (the common norm) needs no per-value dispatch.
  const bool full_table = entry_count == kMaxEntries;
  const bool linear = norm.kind == ScaleKind::Linear;
  for (size_t i = 0; i < count; ++i) {
    const double v = in[static_cast<ptrdiff_t>(i) * step];
    double t;
    Color color = kNoColor;
    float position = NAN;
    if (clamped_position(linear ? v : norm.forward(v), lo, span, t)) {
      const uint32_t index = lut_index(t);
      if (!full_table && index >= entry_count) [[unlikely]] missing_entry(entry_count, index);
      color = entries[index];
      position = std::isnan(t) ? 0.0f : static_cast<float>(t);
    }
    std::memcpy(rgba + i * kEntryBytes, &color, kEntryBytes);
    if (positions) positions[i] = position;
  }
}

void ColorMapper::map_all(std::span<const double> values, Color* out) const {
  auto* rgba = reinterpret_cast<uint8_t*>(out);
  parallel_for_ranges(values.size(), kTaskItems, [&](size_t begin, size_t end) {
    map_span(values.data() + begin, 1, end - begin, rgba + begin * kEntryBytes, nullptr);
  });
}

}  // namespace kestrine::core
