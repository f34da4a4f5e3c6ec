// NeuQuant colour quantization, after A. Dekker, "Kohonen neural networks for optimal colour
// quantization", Network: Computation in Neural Systems 5 (1994).
//
// A chain of kNetworkSize neurons, each a colour, learns the colour distribution of a frame: a
// sampled pixel pulls the winning neuron toward itself and, more weakly, its neighbours along
// the chain, with a learning rate and a neighbourhood radius that shrink over the learning
// cycles, so the chain first unfolds through the colour cube and then settles into its dense
// regions. The winner is chosen with DeSieno's conscience: each neuron keeps an estimate of how
// often it is the nearest to a sample, and the comparison favours neurons that win less than
// their share, so no neuron stays unused while a large flat area (a white page) would otherwise
// draw every neuron to itself. The sampling pass strides through the pixels by a prime that does
// not divide their count, which spreads the samples over the whole picture without following
// its rows. Learning is integer fixed point on one thread per frame, so a frame's palette is the
// same at every worker count. The nearest-entry search runs over the palette sorted by green,
// outward from the pixel's green value, and stops once the green difference alone exceeds the
// best distance found.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrine::codec {

// Entries of the learned palette: a full GIF colour table.
inline constexpr size_t kNetworkSize = 256;
// The learning pass visits about one pixel in this many: a tenth of the pixels already gives
// the distribution of a frame, at a tenth of the cost.
inline constexpr uint32_t kSamplingFactor = 10;

using Rgb = std::array<uint8_t, 3>;

// A palette learned from a frame, sorted by green, and the nearest-entry mapping onto it.
class ColorNetwork {
 public:
  // Learns from `pixel_count` RGBA pixels, visiting about one in `sampling_factor` (a small
  // frame more often). Alpha is not read: animation frames are opaque.
  ColorNetwork(const uint8_t* rgba, size_t pixel_count, uint32_t sampling_factor);

  const std::array<Rgb, kNetworkSize>& palette() const { return palette_; }

  // The entry nearest `color` by the sum of the channel differences; ties go to the lower index.
  uint8_t nearest(const Rgb& color) const;

  // Writes the index of the nearest entry of each of `pixel_count` RGBA pixels.
  void map_pixels(const uint8_t* rgba, size_t pixel_count, uint8_t* indices) const;

 private:
  std::array<Rgb, kNetworkSize> palette_;
  // The first palette index whose green is at least g, for every g (kNetworkSize when none).
  std::array<uint16_t, 256> first_with_green_;
};

}  // namespace kestrine::codec
