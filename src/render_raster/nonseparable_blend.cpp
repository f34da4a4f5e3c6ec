/*
 * Blends premultiplied ARGB pixels with the hue, saturation, colour and luminosity modes. Each
 * pixel is unpremultiplied, and its straight colours are mixed through luminance and saturation
 * helpers. The mix is then composited source-over and re-premultiplied, all in doubles per pixel.
 */
#include "render_raster/nonseparable_blend.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrine::raster {
namespace {

using Rgb = std::array<double, 3>;

double lum(const Rgb& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

// Pulls channels outside [0, 1] back toward the luminance l along the line through l, keeping l. n
// and x are taken before the loop, so every channel is scaled by the same factor.
Rgb clip_color(Rgb c) {
  const double l = lum(c);
  const double n = std::min({c[0], c[1], c[2]});
  const double x = std::max({c[0], c[1], c[2]});
  for (double& v : c) {
    if (n < 0) v = l + (v - l) * l / (l - n);
    if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
  }
  return c;
}

Rgb set_lum(Rgb c, double l) {
  const double d = l - lum(c);
  for (double& v : c) v += d;
  return clip_color(c);
}

double sat(const Rgb& c) {
  return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

// The colour with the hue of `c` and saturation `s`: its largest channel becomes s, its
// smallest 0 and the middle one in proportion.
Rgb set_sat(const Rgb& c, double s) {
  // Example: c = (0.2, 0.6, 0.4) with s = 0.5 gives hi 0.6 at index 1 and mid 0.4 at index 2. The
  // output is (0, 0.5, (0.4 - 0.2) * 0.5 / 0.4 = 0.25). A grey c, where hi equals lo, gives black.
  std::array<int, 3> order{0, 1, 2};
  std::sort(order.begin(), order.end(), [&](int a, int b) { return c[a] < c[b]; });
  const double lo = c[order[0]], mid = c[order[1]], hi = c[order[2]];
  Rgb out{0, 0, 0};
  if (hi > lo) {
    out[order[1]] = (mid - lo) * s / (hi - lo);
    out[order[2]] = s;
  }
  return out;
}

Rgb blended(NonseparableMode mode, const Rgb& backdrop, const Rgb& source) {
  switch (mode) {
    case NonseparableMode::Hue:
      return set_lum(set_sat(source, sat(backdrop)), lum(backdrop));
    case NonseparableMode::Saturation:
      return set_lum(set_sat(backdrop, sat(source)), lum(backdrop));
    case NonseparableMode::Color:
      return set_lum(source, lum(backdrop));
    case NonseparableMode::Luminosity:
      return set_lum(backdrop, lum(source));
  }
  // Reached only for a mode value outside the four listed.
  return source;
}

double channel(uint32_t word, int shift) { return ((word >> shift) & 255u) / 255.0; }

// The straight colour of a premultiplied pixel of alpha `a` (black where it is clear).
Rgb straight(uint32_t word, double a) {
  if (a <= 0) return {0, 0, 0};
  return {channel(word, 16) / a, channel(word, 8) / a, channel(word, 0) / a};
}

uint32_t to_byte(double v) {
  return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

}  // namespace

void blend_nonseparable(NonseparableMode mode, const uint32_t* source, uint32_t* backdrop,
                        size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t s = source[i], b = backdrop[i];
    const double as = channel(s, 24), ab = channel(b, 24);
    // A fully clear source leaves the backdrop pixel unchanged.
    if (as == 0) continue;
    const Rgb mix = blended(mode, straight(b, ab), straight(s, as));
    const double ao = as + ab * (1 - as);
    uint32_t out = to_byte(ao) << 24;
    const int shifts[3] = {16, 8, 0};
    for (int c = 0; c < 3; ++c) {
      // channel() of a premultiplied word already carries its alpha. The first two terms are the
      // parts of source and backdrop showing alone, and the third is the blended colour where both
      // overlap.
      const double co = channel(s, shifts[c]) * (1 - ab) + channel(b, shifts[c]) * (1 - as) +
                        as * ab * mix[c];
      // Caps each colour byte at the output alpha, so rounding cannot produce a premultiplied
      // colour above its alpha.
      out |= std::min(to_byte(co), out >> 24) << shifts[c];
    }
    backdrop[i] = out;
  }
}

}  // namespace kestrine::raster
