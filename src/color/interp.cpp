#include "color/interp.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "util/errors.h"

namespace kestrine::color {
namespace {

// A key whose signed order is the IEEE-754 total order of the double: negative values have
// their magnitude bits flipped so that larger magnitudes sort lower, and -0 precedes +0.
int64_t total_order_key(double value) {
  auto bits = std::bit_cast<int64_t>(value);
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

Triple to_working(const Rgb8& rgb, InterpSpace space) {
  switch (space) {
    case InterpSpace::Oklab:
      return srgb_to_oklab(rgb);
    case InterpSpace::Lab:
      return srgb_to_lab(rgb);
    case InterpSpace::Linear:
      return srgb_to_linear(rgb);
    case InterpSpace::Srgb:
      return {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0};
  }
  return {};
}

Rgb8 from_working(const Triple& c, InterpSpace space) {
  switch (space) {
    case InterpSpace::Oklab:
      return oklab_to_srgb(c);
    case InterpSpace::Lab:
      return lab_to_srgb(c);
    case InterpSpace::Linear:
      return linear_to_srgb(c);
    case InterpSpace::Srgb:
      return {quantize(c[0]), quantize(c[1]), quantize(c[2])};
  }
  return {};
}

Triple lerp(const Triple& a, const Triple& b, double f) {
  return {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])};
}

// The working triple at t. Positions are sorted; the segment is the first whose end is >= t,
// so at a repeated position the earlier-listed stop ends one side and the later one starts the
// other. Only NaN positions can leave no segment, and then the last stop holds.
Triple triple_at(double t, const std::vector<double>& positions,
                 const std::vector<Triple>& triples) {
  if (t <= positions.front()) return triples.front();
  if (t >= positions.back()) return triples.back();
  for (size_t k = 0; k + 1 < positions.size(); ++k) {
    if (t <= positions[k + 1]) {
      double p0 = positions[k];
      double p1 = positions[k + 1];
      double f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0;
      return lerp(triples[k], triples[k + 1], f);
    }
  }
  return triples.back();
}

}  // namespace

InterpSpace interp_space_from_name(std::string_view name) {
  if (name == "lab") return InterpSpace::Lab;
  if (name == "linear") return InterpSpace::Linear;
  if (name == "srgb") return InterpSpace::Srgb;
  return InterpSpace::Oklab;
}

std::vector<Rgb8> table_from_stops(const std::vector<Stop>& stops, InterpSpace space) {
  if (stops.empty()) throw ContractPanic("table_from_stops needs at least one stop");
  std::vector<Stop> sorted = stops;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Stop& a, const Stop& b) {
    return total_order_key(a.position) < total_order_key(b.position);
  });
  std::vector<double> positions;
  std::vector<Triple> triples;
  for (const Stop& stop : sorted) {
    positions.push_back(stop.position);
    triples.push_back(to_working(stop.color, space));
  }
  std::vector<Rgb8> table(kTableEntries);
  for (size_t i = 0; i < kTableEntries; ++i) {
    double t = static_cast<double>(i) / (kTableEntries - 1);
    table[i] = from_working(triple_at(t, positions, triples), space);
  }
  return table;
}

std::vector<uint8_t> rgba_lut(const std::vector<Rgb8>& table, double alpha) {
  if (table.size() != kTableEntries) {
    throw ValueError("colormap_rgba_lut needs exactly 256 entries");
  }
  uint8_t alpha_byte = quantize(alpha);
  std::vector<uint8_t> lut;
  lut.reserve(kTableEntries * 4);
  for (const Rgb8& rgb : table) {
    lut.insert(lut.end(), {rgb[0], rgb[1], rgb[2], alpha_byte});
  }
  return lut;
}

}  // namespace kestrine::color
