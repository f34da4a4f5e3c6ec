#include "codec/neuquant.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace kestrine::codec {
namespace {

// Neuron channels carry this many fraction bits while learning, so that small pulls add up.
constexpr int kColorShift = 4;
// The learning rate and the radius shrink this many times over the learning pass.
constexpr size_t kLearningCycles = 100;
// Learning rate 1.0 in fixed point.
constexpr int kAlphaShift = 10;
constexpr int kAlphaOne = 1 << kAlphaShift;
// The rate shrinks by 1/(kAlphaDecrease + (sampling factor - 1) / 3) per cycle: sparser
// sampling (fewer, more independent samples) keeps a high rate longer.
constexpr int kAlphaDecrease = 30;
// The neighbourhood starts an eighth of the chain wide and shrinks by 1/kRadiusDecrease per
// cycle; the radius is kept with kRadiusShift fraction bits so that the shrinking is smooth.
constexpr int kInitialRadius = static_cast<int>(kNetworkSize / 8);
constexpr int kRadiusShift = 6;
constexpr int kRadiusDecrease = 30;
// Fraction bits of the neighbour falloff (r^2 - m^2) / r^2.
constexpr int kFalloffShift = 8;
// Win frequencies: 1.0 in fixed point. 24 bits keep a neuron's share resolvable far below
// 1/kNetworkSize, where the decay by 2^-kBetaShift would otherwise round to nothing.
constexpr int kFrequencyShift = 24;
// beta = 2^-10: how fast the frequency estimates follow the wins.
constexpr int kBetaShift = 10;
constexpr int kBeta = (1 << kFrequencyShift) >> kBetaShift;
// gamma = 2^10: the strength of the conscience. The bias gamma * (1/N - p) is subtracted from
// every distance; its constant part is the same for all neurons and drops out of the
// comparison, leaving gamma * p added. In distance units (colour << kColorShift) that is
// frequency >> kBiasShift.
constexpr int kGammaShift = 10;
constexpr int kBiasShift = kFrequencyShift - kGammaShift - kColorShift;
// Sampling strides: the first of these primes that does not divide the pixel count, so that
// the walk visits every pixel before it repeats one.
constexpr size_t kStridePrimes[] = {499, 491, 487, 503};
// The learning pass takes at least this many samples (32 per neuron), walking a small frame
// more densely than the sampling factor says and around again if need be: with fewer the chain
// does not settle (a 2048-pixel gradient keeps a mean error of 9 levels at one pixel in ten,
// against 4 at this floor).
constexpr size_t kMinLearningSamples = 32 * kNetworkSize;
static_assert(kMinLearningSamples >= kLearningCycles, "every cycle has samples");
// A cache of mapped colours: a frame of a plot repeats a few thousand colours (anti-aliased
// edges) over and over, so most pixels are answered without a search.
constexpr size_t kCacheBits = 15;
constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;

// The contest runs over eight neurons at a time in one vector register (GCC and Clang vector
// extensions, which every target lowers to its own vector instructions or to plain code).
// Channels hold colour << kColorShift and a biased distance adds at most 1 << (kFrequencyShift -
// kBiasShift), so 16-bit lanes hold every value of the contest.
using Lanes = int16_t __attribute__((vector_size(16)));
// The same eight neurons' win frequencies, which need 32 bits.
using WideLanes = int32_t __attribute__((vector_size(32)));
constexpr size_t kLaneCount = sizeof(Lanes) / sizeof(int16_t);
constexpr size_t kLaneGroups = kNetworkSize / kLaneCount;
static_assert(kNetworkSize % kLaneCount == 0, "the network fills whole vectors");
static_assert(3 * (255 << kColorShift) + (1 << (kFrequencyShift - kBiasShift)) <= INT16_MAX,
              "a biased distance fits a 16-bit lane");
static_assert(kNetworkSize <= INT16_MAX, "a neuron index fits a 16-bit lane");

int16_t lowest_lane(Lanes lanes) {
  int16_t lowest = lanes[0];
  for (size_t k = 1; k < kLaneCount; ++k) lowest = std::min<int16_t>(lowest, lanes[k]);
  return lowest;
}

Lanes absolute(Lanes lanes) { return lanes < 0 ? -lanes : lanes; }

// The network while it learns: channels, indices and win frequencies of the neurons, one
// array of lanes each.
class Learner {
 public:
  Learner() {
    for (size_t i = 0; i < kNetworkSize; ++i) {
      // Start on the grey diagonal, evenly spaced from black to white.
      const auto level = static_cast<int16_t>((i << (kColorShift + 8)) / kNetworkSize);
      set(red_, i, level);
      set(green_, i, level);
      set(blue_, i, level);
      set(indices_, i, static_cast<int16_t>(i));
    }
    for (WideLanes& frequency : frequency_) {
      frequency = WideLanes{} + (1 << kFrequencyShift) / static_cast<int>(kNetworkSize);
    }
  }

  void learn(const uint8_t* rgba, size_t pixel_count, uint32_t sampling_factor) {
    const uint32_t factor = std::max<uint32_t>(1, sampling_factor);
    const size_t samples = std::max(pixel_count / factor, kMinLearningSamples);
    const size_t samples_per_cycle = samples / kLearningCycles;
    const int alpha_decrease = kAlphaDecrease + static_cast<int>((factor - 1) / 3);
    const size_t stride = sampling_stride(pixel_count);

    int alpha = kAlphaOne;
    int radius = kInitialRadius << kRadiusShift;
    set_weights(alpha, radius);
    size_t position = 0;
    for (size_t s = 1; s <= samples; ++s) {
      const uint8_t* pixel = rgba + 4 * position;
      const Sample sample{static_cast<int16_t>(pixel[0] << kColorShift),
                          static_cast<int16_t>(pixel[1] << kColorShift),
                          static_cast<int16_t>(pixel[2] << kColorShift)};
      pull(contest(sample), sample);
      position = (position + stride) % pixel_count;
      if (s % samples_per_cycle == 0) {
        alpha -= alpha / alpha_decrease;
        radius -= radius / kRadiusDecrease;
        set_weights(alpha, radius);
      }
    }
  }

  // The learned colours, rounded to 8 bits, in network order.
  std::array<Rgb, kNetworkSize> colors() const {
    std::array<Rgb, kNetworkSize> out;
    for (size_t i = 0; i < kNetworkSize; ++i) {
      out[i] = {to_byte(get(red_, i)), to_byte(get(green_, i)), to_byte(get(blue_, i))};
    }
    return out;
  }

 private:
  struct Sample {
    int16_t r, g, b;
  };

  static size_t sampling_stride(size_t pixel_count) {
    for (size_t prime : kStridePrimes) {
      if (pixel_count % prime != 0) return prime;
    }
    return kStridePrimes[3];  // divisible by all four: not reached below 499*491*487*503 pixels
  }

  static uint8_t to_byte(int value) {
    return static_cast<uint8_t>(std::min(255, (value + (1 << (kColorShift - 1))) >> kColorShift));
  }

  // The weight of the neuron at chain offset m from the winner, for |m| < reach:
  // alpha * (r^2 - m^2) / r^2 with kFalloffShift fraction bits. Without a neighbourhood (a
  // radius of one neuron or less) the winner alone learns, at alpha.
  void set_weights(int alpha, int radius) {
    reach_ = std::max(1, radius >> kRadiusShift);
    const int squared = reach_ * reach_;
    for (int m = 0; m < reach_; ++m) {
      const int weight = alpha * (((squared - m * m) << kFalloffShift) / squared);
      weights_[static_cast<size_t>(kMaxReach + m)] = weight;
      weights_[static_cast<size_t>(kMaxReach - m)] = weight;
    }
  }

  using Network = std::array<Lanes, kLaneGroups>;

  static int16_t get(const Network& lanes, size_t i) {
    return lanes[i / kLaneCount][i % kLaneCount];
  }
  static void set(Network& lanes, size_t i, int16_t value) {
    lanes[i / kLaneCount][i % kLaneCount] = value;
  }

  // Finds the neuron nearest the sample (by the sum of channel differences) and the nearest
  // once the conscience is counted, the lower index winning ties; the first wins a share of
  // frequency, the second is returned to learn.
  size_t contest(const Sample& sample) {
    Network distance, biased;
    Lanes best = Lanes{} + INT16_MAX;
    Lanes best_biased = best;
    for (size_t k = 0; k < kLaneGroups; ++k) {
      const Lanes d = absolute(red_[k] - sample.r) + absolute(green_[k] - sample.g) +
                      absolute(blue_[k] - sample.b);
      const Lanes b = d + __builtin_convertvector(frequency_[k] >> kBiasShift, Lanes);
      distance[k] = d;
      biased[k] = b;
      best = d < best ? d : best;
      best_biased = b < best_biased ? b : best_biased;
    }
    // The first lanes holding the two minima.
    const int16_t nearest_distance = lowest_lane(best);
    const int16_t winner_distance = lowest_lane(best_biased);
    const Lanes none = Lanes{} + static_cast<int16_t>(kNetworkSize);
    Lanes nearest = none;
    Lanes winner = none;
    for (size_t k = 0; k < kLaneGroups; ++k) {
      const Lanes is_nearest = distance[k] == nearest_distance ? indices_[k] : none;
      const Lanes is_winner = biased[k] == winner_distance ? indices_[k] : none;
      nearest = is_nearest < nearest ? is_nearest : nearest;
      winner = is_winner < winner ? is_winner : winner;
    }
    const auto nearest_index = static_cast<size_t>(lowest_lane(nearest));
    for (WideLanes& frequency : frequency_) frequency -= frequency >> kBetaShift;
    frequency_[nearest_index / kLaneCount][nearest_index % kLaneCount] += kBeta;
    return static_cast<size_t>(lowest_lane(winner));
  }

  // Moves the winner and its neighbours within reach toward the sample, each by its weight.
  void pull(size_t winner, const Sample& sample) {
    const int center = static_cast<int>(winner);
    const int lo = std::max(0, center - reach_ + 1);
    const int hi = std::min(static_cast<int>(kNetworkSize) - 1, center + reach_ - 1);
    for (int j = lo; j <= hi; ++j) {
      const int weight = weights_[static_cast<size_t>(kMaxReach + j - center)];
      const auto i = static_cast<size_t>(j);
      pull_channel(red_, i, weight, sample.r);
      pull_channel(green_, i, weight, sample.g);
      pull_channel(blue_, i, weight, sample.b);
    }
  }

  // Moves one channel of neuron i toward `target` by weight / (kAlphaOne << kFalloffShift).
  static void pull_channel(Network& channel, size_t i, int weight, int target) {
    constexpr int kOne = kAlphaOne << kFalloffShift;
    const int value = get(channel, i);
    set(channel, i, static_cast<int16_t>(value - weight * (value - target) / kOne));
  }

  // The neighbourhood is at most kInitialRadius neurons to either side of the winner.
  static constexpr int kMaxReach = kInitialRadius;

  Network red_, green_, blue_, indices_;
  std::array<WideLanes, kLaneGroups> frequency_;
  std::array<int, 2 * kMaxReach + 1> weights_{};
  int reach_ = 1;
};

uint32_t pack(const uint8_t* pixel) {
  return static_cast<uint32_t>(pixel[0]) << 16 | static_cast<uint32_t>(pixel[1]) << 8 | pixel[2];
}

}  // namespace

ColorNetwork::ColorNetwork(const uint8_t* rgba, size_t pixel_count, uint32_t sampling_factor) {
  Learner learner;
  if (pixel_count > 0) learner.learn(rgba, pixel_count, sampling_factor);
  const std::array<Rgb, kNetworkSize> colors = learner.colors();
  std::array<size_t, kNetworkSize> order;
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return colors[a][1] < colors[b][1]; });
  for (size_t i = 0; i < kNetworkSize; ++i) palette_[i] = colors[order[i]];
  size_t index = 0;
  for (size_t g = 0; g < 256; ++g) {
    while (index < kNetworkSize && palette_[index][1] < g) ++index;
    first_with_green_[g] = static_cast<uint16_t>(index);
  }
}

uint8_t ColorNetwork::nearest(const Rgb& color) const {
  int best = INT_MAX;
  size_t best_index = 0;
  auto consider = [&](size_t i) {
    const Rgb& entry = palette_[i];
    const int distance = std::abs(entry[0] - color[0]) + std::abs(entry[1] - color[1]) +
                         std::abs(entry[2] - color[2]);
    if (distance < best || (distance == best && i < best_index)) {
      best = distance;
      best_index = i;
    }
  };
  // Entries are sorted by green, so the green difference bounds the distance from below and
  // grows in both directions from the start.
  // Upward the indices grow, so only a strictly nearer entry can win; downward a tie can too.
  const size_t start = first_with_green_[color[1]];
  for (size_t i = start; i < kNetworkSize && palette_[i][1] - color[1] < best; ++i) consider(i);
  for (size_t i = start; i > 0 && color[1] - palette_[i - 1][1] <= best; --i) consider(i - 1);
  return static_cast<uint8_t>(best_index);
}

void ColorNetwork::map_pixels(const uint8_t* rgba, size_t pixel_count, uint8_t* indices) const {
  std::vector<uint32_t> keys(size_t{1} << kCacheBits, kEmptySlot);
  std::vector<uint8_t> values(keys.size());
  uint32_t previous = kEmptySlot;
  uint8_t previous_index = 0;
  for (size_t p = 0; p < pixel_count; ++p) {
    const uint8_t* pixel = rgba + 4 * p;
    const uint32_t key = pack(pixel);
    if (key != previous) {
      // A multiplicative hash spreads neighbouring colours over the cache.
      const size_t slot = (key * 2654435761u) >> (32 - kCacheBits);
      if (keys[slot] != key) {
        keys[slot] = key;
        values[slot] = nearest({pixel[0], pixel[1], pixel[2]});
      }
      previous = key;
      previous_index = values[slot];
    }
    indices[p] = previous_index;
  }
}

}  // namespace kestrine::codec
