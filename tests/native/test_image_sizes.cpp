// The pixel size at which the vector writers embed images, for sizes too large to embed in a test
// through the Python interface: only the node's grid size matters, so no pixels are made. Run
// by tests/test_native.py; prints every case and exits non-zero when one fails.
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/image_size.h"
#include "tests/native/check.h"

using namespace kestrine;

namespace {

core::ImageNode node(uint32_t width, uint32_t height, double shown_width, double shown_height) {
  core::ImageNode image;
  image.image.width = width;
  image.image.height = height;
  image.x1 = shown_width;
  image.y1 = shown_height;
  return image;
}

void expect_size(const char* what, const core::ImageNode& image, const core::Affine& transform,
                 double dpi, uint32_t width, uint32_t height) {
  const core::TargetSize size = core::embedded_image_size(image, transform, dpi);
  const auto text = [](uint32_t w, uint32_t h) {
    return std::to_string(w) + " x " + std::to_string(h);
  };
  expect(size.width == width && size.height == height, what, text(size.width, size.height),
         text(width, height));
}

}  // namespace

int main() {
  const core::Affine identity = core::kIdentity;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  expect_size("100 px drawn 360 pt at 200 dpi is enlarged", node(100, 100, 360, 360), identity,
              200, 1000, 1000);
  expect_size("100 px drawn 50 pt keeps its pixels", node(100, 100, 50, 50), identity, 200, 100,
              100);
  expect_size("1000 px drawn 72 pt is reduced", node(1000, 1000, 72, 72), identity, 200, 200, 200);
  expect_size("4000 px drawn 720 pt at 600 dpi keeps its pixels", node(4000, 4000, 720, 720),
              identity, 600, 4000, 4000);
  expect_size("8000 px drawn 720 pt at 600 dpi: 6000, then within 16 Mpx",
              node(8000, 8000, 720, 720), identity, 600, 4000, 4000);
  for (double dpi : {0.0, -3.0, nan, std::numeric_limits<double>::infinity()}) {
    expect_size("a dpi that is not a positive number counts as 200", node(100, 100, 360, 360),
                identity, dpi, 1000, 1000);
  }
  expect_size("zero width: native size", node(100, 50, 0, 360), identity, 200, 100, 50);
  expect_size("NaN destination: native size", node(100, 50, nan, 360), identity, 200, 100, 50);
  expect_size("one pixel wide is never enlarged", node(1, 100, 360, 360), identity, 200, 1, 1000);
  expect_size("sides through a scaling group", node(100, 100, 180, 36), {2, 0, 0, 0.5, 7, 9}, 200,
              1000, 50);
  expect_size("sides through a quarter turn", node(100, 100, 360, 36), {0, 1, -1, 0, 0, 0}, 200,
              1000, 100);
  expect_size("a singular transform: native size", node(100, 100, 360, 360), {0, 0, 0, 0, 0, 0},
              200, 100, 100);
  // Enlarged to 20,000,000 x 1 and then scaled by sqrt(0.8): the short side stays at one pixel,
  // so the long one is cut to keep the image within 16,000,000 pixels.
  expect_size("a thin image stays within 16 Mpx", node(2, 2, 7.2e6, 0.01), identity, 200,
              16'000'000, 1);
  expect_size("a huge enlargement within 16 Mpx", node(2, 2, 1e300, 1e300), identity, 200, 1, 1);
  return checks_result();
}
