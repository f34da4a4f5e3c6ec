#include "codec/gif_encode.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <utility>

#include "codec/neuquant.h"
#include "util/checked_size.h"
#include "util/errors.h"
#include "util/large_buffer.h"
#include "util/thread_pool.h"

namespace kestrine::codec {
namespace {

// A GIF colour table holds at most this many entries.
constexpr size_t kMaxExactColors = 256;
// Slots of the colour set of the exact-palette pass: four per colour keeps the probes short.
constexpr int kColorSlotBits = 10;
constexpr size_t kColorSlots = size_t{1} << kColorSlotBits;
static_assert(kColorSlots >= 4 * kMaxExactColors, "the colour set stays sparse");
// Colour resolution field 0 in the logical screen descriptor.
constexpr int kColorResolution = 1;
// Graphic control packed byte: disposal method 1 (leave the frame in place) in bits 2 to 4, no
// user input, no transparent colour.
constexpr uint8_t kLeaveInPlace = 1 << 2;

struct IndexedFrame {
  std::vector<Rgb> palette;  // 1 to 256 entries
  LargeArray<uint8_t> indices;  // one palette index per pixel, rows top to bottom
};

// A pixel's colour as a sort key: red, then green, then blue, then alpha.
uint32_t color_key(const uint8_t* pixel) {
  return static_cast<uint32_t>(pixel[0]) << 24 | static_cast<uint32_t>(pixel[1]) << 16 |
         static_cast<uint32_t>(pixel[2]) << 8 | pixel[3];
}

// The lossless palette of a frame of at most kMaxExactColors colours, sorted by color_key, with
// every pixel's index written to `indices`. Stops and returns false at the first colour beyond.
bool exact_palette(const uint8_t* rgba, size_t pixel_count, std::vector<Rgb>& palette,
                   uint8_t* indices) {
  // Colours in order of first appearance; the slots hold their positions (-1: empty).
  std::vector<uint32_t> colors;
  colors.reserve(kMaxExactColors);
  std::array<int16_t, kColorSlots> slots;
  slots.fill(-1);
  uint32_t previous = 0;
  uint8_t previous_index = 0;
  for (size_t p = 0; p < pixel_count; ++p) {
    const uint32_t key = color_key(rgba + 4 * p);
    // Plots are mostly runs of one colour: the previous pixel answers without a probe.
    if (p == 0 || key != previous) {
      size_t slot = (key * 2654435761u) >> (32 - kColorSlotBits);  // multiplicative hash
      while (slots[slot] >= 0 && colors[static_cast<size_t>(slots[slot])] != key) {
        slot = (slot + 1) % kColorSlots;
      }
      if (slots[slot] < 0) {
        if (colors.size() == kMaxExactColors) return false;
        slots[slot] = static_cast<int16_t>(colors.size());
        colors.push_back(key);
      }
      previous = key;
      previous_index = static_cast<uint8_t>(slots[slot]);
    }
    indices[p] = previous_index;
  }
  std::array<uint8_t, kMaxExactColors> order;
  std::iota(order.begin(), order.begin() + colors.size(), 0);
  std::sort(order.begin(), order.begin() + colors.size(),
            [&](uint8_t a, uint8_t b) { return colors[a] < colors[b]; });
  std::array<uint8_t, kMaxExactColors> rank;
  palette.clear();
  for (size_t i = 0; i < colors.size(); ++i) {
    rank[order[i]] = static_cast<uint8_t>(i);
    const uint32_t key = colors[order[i]];
    palette.push_back({static_cast<uint8_t>(key >> 24), static_cast<uint8_t>(key >> 16),
                       static_cast<uint8_t>(key >> 8)});
  }
  for (size_t p = 0; p < pixel_count; ++p) indices[p] = rank[indices[p]];
  return true;
}

// The LZW minimum code size of a frame whose largest index is `index`: its bit width, at least 2.
int code_size(size_t index) { return std::max(2, static_cast<int>(std::bit_width(index))); }

// giflib writes the code size of the table (that of its last entry), while the frame's is that
// of its largest index. They differ only when a quantized frame leaves the upper half of its
// table unused; its largest used entry then trades places with the last entry.
void match_code_size_to_table(std::vector<Rgb>& palette, uint8_t* indices, size_t pixel_count) {
  const uint8_t largest = *std::max_element(indices, indices + pixel_count);
  const size_t last = palette.size() - 1;
  if (code_size(largest) == code_size(last)) return;
  std::swap(palette[largest], palette[last]);
  std::replace(indices, indices + pixel_count, largest, static_cast<uint8_t>(last));
}

IndexedFrame index_frame(const Frame& frame) {
  const size_t pixel_count = *checked_mul(frame.width, frame.height);
  IndexedFrame indexed{{}, large_array<uint8_t>(pixel_count)};
  if (exact_palette(frame.data(), pixel_count, indexed.palette, indexed.indices.get())) {
    return indexed;
  }
  const ColorNetwork network(frame.data(), pixel_count, kSamplingFactor);
  network.map_pixels(frame.data(), pixel_count, indexed.indices.get());
  indexed.palette.assign(network.palette().begin(), network.palette().end());
  match_code_size_to_table(indexed.palette, indexed.indices.get(), pixel_count);
  return indexed;
}

// A GIF written into memory by giflib. giflib is C code that an exception must not cross, so a
// failure to store its output is only noted in the sink, and raised once giflib has returned.
class GifWriter {
 public:
  GifWriter() {
    int error = 0;
    gif_ = EGifOpen(&sink_, store, &error);
    if (gif_ == nullptr) check(GIF_ERROR, error, "GIF header write failed: ");
    EGifSetGifVersion(gif_, true);
  }
  ~GifWriter() {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  GifFileType* get() const { return gif_; }

  // Fails the export when the last giflib call failed: MemoryError when memory ran out (in the
  // sink or inside giflib), else ValueError with `what` and giflib's own text.
  void check(int status, const char* what) const { check(status, gif_->Error, what); }

  // Writes the trailer and hands out the file.
  std::vector<uint8_t> finish() {
    int error = 0;
    // Closing frees the writer whatever it returns.
    check(EGifCloseFile(std::exchange(gif_, nullptr), &error), error, "GIF trailer write failed: ");
    return std::move(sink_.bytes);
  }

 private:
  struct Sink {
    std::vector<uint8_t> bytes;
    bool out_of_memory = false;
  };

  static int store(GifFileType* gif, const GifByteType* data, int length) {
    auto* sink = static_cast<Sink*>(gif->UserData);
    try {
      sink->bytes.insert(sink->bytes.end(), data, data + length);
      return length;
    } catch (...) {
      sink->out_of_memory = true;
      return 0;
    }
  }

  void check(int status, int error, const char* what) const {
    if (status != GIF_ERROR && !sink_.out_of_memory) return;
    if (sink_.out_of_memory || error == E_GIF_ERR_NOT_ENOUGH_MEM) throw std::bad_alloc();
    const char* text = GifErrorString(error);
    throw ValueError(std::string(what) + (text != nullptr ? text : "unknown error"));
  }

  Sink sink_;
  GifFileType* gif_ = nullptr;
};

void write_screen(const GifWriter& gif, uint16_t width, uint16_t height) {
  GifColorType placeholder[2] = {{0, 0, 0}, {0, 0, 0}};
  ColorMapObject global{2, 1, false, placeholder};
  gif.check(EGifPutScreenDesc(gif.get(), width, height, kColorResolution, 0, &global),
            "GIF header write failed: ");
}

void write_loop_extension(const GifWriter& gif) {
  static const uint8_t kIdentifier[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const uint8_t kLoopForever[] = {0x01, 0x00, 0x00};  // sub-block 1, loop count 0
  const char* what = "GIF repeat write failed: ";
  gif.check(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE), what);
  gif.check(EGifPutExtensionBlock(gif.get(), sizeof kIdentifier, kIdentifier), what);
  gif.check(EGifPutExtensionBlock(gif.get(), sizeof kLoopForever, kLoopForever), what);
  gif.check(EGifPutExtensionTrailer(gif.get()), what);
}

void write_frame(const GifWriter& gif, IndexedFrame& frame, uint16_t width, uint16_t height,
                 uint16_t delay_cs) {
  const char* what = "GIF frame write failed: ";
  const uint8_t control[4] = {kLeaveInPlace, static_cast<uint8_t>(delay_cs & 0xFF),
                              static_cast<uint8_t>(delay_cs >> 8), 0};
  gif.check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, sizeof control, control), what);
  // The smallest power of two that holds the palette, at least 2 entries; the rest is black.
  const int bits = std::max(1, static_cast<int>(std::bit_width(frame.palette.size() - 1)));
  std::vector<GifColorType> table(size_t{1} << bits, GifColorType{0, 0, 0});
  for (size_t i = 0; i < frame.palette.size(); ++i) {
    table[i] = {frame.palette[i][0], frame.palette[i][1], frame.palette[i][2]};
  }
  ColorMapObject map{static_cast<int>(table.size()), bits, false, table.data()};
  gif.check(EGifPutImageDesc(gif.get(), 0, 0, width, height, false, &map), what);
  for (size_t y = 0; y < height; ++y) {
    gif.check(EGifPutLine(gif.get(), frame.indices.get() + y * width, width), what);
  }
}

std::vector<uint8_t> write_gif(std::vector<IndexedFrame>& frames, uint16_t width,
                               uint16_t height, uint16_t delay_cs, bool infinite) {
  GifWriter gif;
  write_screen(gif, width, height);
  if (infinite) write_loop_extension(gif);
  for (IndexedFrame& frame : frames) {
    write_frame(gif, frame, width, height, delay_cs);
    frame.indices.reset();
  }
  return gif.finish();
}

}  // namespace

void check_gif_size(uint32_t width, uint32_t height) {
  if (width <= kMaxGifSide && height <= kMaxGifSide) return;
  const std::string side = std::to_string(kMaxGifSide);
  throw ValueError("a GIF frame can be at most " + side + " x " + side +
                   " px; this animation is " + std::to_string(width) + " x " +
                   std::to_string(height) +
                   ". Reduce the figure size or the dpi, or save an APNG (`.png`), which has "
                   "no such limit.");
}

std::vector<uint8_t> encode_gif(std::vector<Frame> frames, uint16_t delay_cs, bool infinite) {
  const uint32_t width = frames.at(0).width;
  const uint32_t height = frames[0].height;
  check_gif_size(width, height);
  std::vector<IndexedFrame> indexed(frames.size());
  parallel_for_each_index(frames.size(), [&](size_t i) {
    indexed[i] = index_frame(frames[i]);
    frames[i].pixels.reset();
  });
  return write_gif(indexed, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                   delay_cs, infinite);
}

}  // namespace kestrine::codec
