// The PNG decoder on the files tests/test_native.py writes, against Pillow's decoding of the same
// files. The directory named on the command line holds cases.txt, one case a line:
//   NAME MAX_BYTES WIDTH HEIGHT   NAME.png decodes to the RGBA8 bytes of NAME.rgba
//   NAME MAX_BYTES reject         NAME.png decodes to nothing
// MAX_BYTES is a number or "max". Every file that decodes is also checked for what follows from
// it alone: each shorter prefix decodes to nothing, bytes after IEND change nothing, and the byte
// limit admits exactly width * height * 4. Exits non-zero when any check fails.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "codec/png_decode.h"
#include "tests/native/check.h"

using namespace kestrine;
using codec::DecodedImage;

namespace {

std::optional<std::vector<uint8_t>> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The decoder's answer, with an exception (which it must never throw here) turned into a failed
// check.
std::optional<DecodedImage> decode(const std::string& what, std::span<const uint8_t> bytes,
                                   size_t max_bytes) {
  try {
    return codec::decode_png(bytes, max_bytes);
  } catch (const std::exception& error) {
    expect(false, what + ": the decoder threw", error.what());
    return std::nullopt;
  }
}

std::string describe(const std::optional<DecodedImage>& image) {
  if (!image) return "nothing";
  return std::to_string(image->width) + " x " + std::to_string(image->height);
}

// The first pixel where two RGBA8 buffers of the same size differ, or "" when none does.
std::string first_difference(const std::vector<uint8_t>& found, const std::vector<uint8_t>& want,
                             uint32_t width) {
  for (size_t i = 0; i < want.size(); i += 4) {
    for (size_t k = 0; k < 4; ++k) {
      if (found[i + k] == want[i + k]) continue;
      const auto text = [&](const std::vector<uint8_t>& p) {
        return std::to_string(p[i]) + "," + std::to_string(p[i + 1]) + "," +
               std::to_string(p[i + 2]) + "," + std::to_string(p[i + 3]);
      };
      return "pixel (" + std::to_string(i / 4 % width) + ", " + std::to_string(i / 4 / width) +
             ") is " + text(found) + ", Pillow has " + text(want);
    }
  }
  return "";
}

void check_decodes(const std::string& name, const std::vector<uint8_t>& png, size_t max_bytes,
                   uint32_t width, uint32_t height, const std::vector<uint8_t>& want) {
  const auto image = decode(name, png, max_bytes);
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (!expect(image && image->width == width && image->height == height &&
                  image->rgba.size() == want.size(),
              name + ": decodes", describe(image), size)) {
    return;
  }
  const std::string difference = first_difference(image->rgba, want, width);
  expect(difference.empty(), name + ": the pixels are Pillow's", difference);

  size_t prefixes_decoded = 0;
  for (size_t length = 0; length < png.size(); ++length) {
    if (decode(name, std::span(png).first(length), max_bytes)) ++prefixes_decoded;
  }
  expect(prefixes_decoded == 0,
         name + ": none of the " + std::to_string(png.size()) + " shorter prefixes decodes",
         std::to_string(prefixes_decoded) + " did");

  std::vector<uint8_t> longer = png;
  longer.insert(longer.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 1, 2, 3});
  const auto after_end = decode(name, longer, max_bytes);
  expect(after_end && after_end->rgba == image->rgba, name + ": bytes after IEND are ignored");

  const size_t exact = size_t{width} * height * 4;
  const bool at_limit = decode(name, png, exact).has_value();
  const bool below_limit = decode(name, png, exact - 1).has_value();
  expect(at_limit && !below_limit, name + ": a limit of exactly width * height * 4 bytes admits it",
         std::string(at_limit ? "admitted" : "refused") + " at the limit, " +
             (below_limit ? "admitted" : "refused") + " one byte below");
}

}  // namespace

int main(int argc, char** argv) {
  if (!expect(argc == 2, "one argument: the directory of the cases")) return checks_result();
  const std::string directory = std::string(argv[1]) + "/";
  std::ifstream list(directory + "cases.txt");
  int cases = 0;
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string name, limit, third;
    uint32_t height = 0;
    fields >> name >> limit >> third;
    const size_t max_bytes =
        limit == "max" ? std::numeric_limits<size_t>::max() : std::stoull(limit);
    const auto png = read_file(directory + name + ".png");
    if (!png) {
      expect(false, name + ": its file is readable");
      continue;
    }
    ++cases;
    if (third == "reject") {
      const auto image = decode(name, *png, max_bytes);
      expect(!image, name + ": decodes to nothing", describe(image));
      continue;
    }
    fields >> height;
    const auto want = read_file(directory + name + ".rgba");
    if (!want || fields.fail()) {
      expect(false, name + ": its expected pixels are readable");
      continue;
    }
    check_decodes(name, *png, max_bytes, static_cast<uint32_t>(std::stoul(third)), height, *want);
  }
  expect(cases > 0, "cases were read from " + directory + "cases.txt", std::to_string(cases));
  return checks_result();
}
