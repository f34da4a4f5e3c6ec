// Scene methods that place images: ready RGBA pixels, and 2D fields coloured natively through a
// lookup table (the heatmap path, one native pass instead of one interpreter call per value).
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/color_mapper.h"
#include "core/image.h"
#include "py/args.h"
#include "py/functions.h"
#include "py/guard.h"
#include "py/results.h"
#include "py/scene_object.h"
#include "py/strict.h"
#include "util/checked_size.h"

namespace kestrine::py {
namespace {

// Moves the vector into one heap buffer shared under a const view, so a node can keep the bytes
// without copying them again; the argument is left moved-from.
core::SharedBytes shared_bytes(std::vector<uint8_t> bytes) {
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

// The destination rectangle x, y, w, h from four consecutive parameters, in order.
core::Placement read_placement(const Arguments& a, size_t first) {
  // With first = 3, as add_image passes, parameters 3, 4, 5 and 6 become x, y, w and h;
  // add_colormapped_image passes 7, so its rectangle is parameters 7 to 10.
  return {a.f64(first), a.f64(first + 1), a.f64(first + 2), a.f64(first + 3)};
}

constexpr Signature kAddImage = scene_method(
    "add_image($self, rgba, width, height, x, y, w, h, flip_x=False, flip_y=False)\n--\n\n"
    "Append an image of width x height RGBA pixels (straight alpha, rows top to bottom) drawn on "
    "the rectangle (x, y, w, h).\n\n"
    "flip_x and flip_y mirror the pixels. A negative w or h places the rectangle on the other side "
    "of x or y without mirroring. A buffer that does not hold width * height * 4 bytes is kept but "
    "draws nothing.");

// The arguments are matched before the exclusive borrow is taken. The node is pushed while the
// borrow is still held, and the borrow ends when the lambda returns.
PyObject* add_image(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kAddImage, args, nargs, kwnames);
    ExclusiveBorrow borrow(as_scene(self));
    auto rgba = a.byte_buffer(0);
    uint32_t width = a.u32(1);
    uint32_t height = a.u32(2);
    // The byte count is width * height * 4, so a 3 x 2 image needs 24 bytes. An empty result,
    // meaning the product does not fit, is treated like a wrong size. If refuse_fallback returns,
    // the node below is still appended with the mismatched buffer.
    const auto bytes = checked_mul(width, height, 4);
    if (!bytes || rgba.size() != *bytes) {
      refuse_fallback(a, 0,
                      "holds " + std::to_string(rgba.size()) + " bytes, but a " +
                          std::to_string(width) + " x " + std::to_string(height) +
                          " image needs width * height * 4",
                      "it is kept but draws nothing");
    }
    core::Placement at = read_placement(a, 3);
    // flip_x and flip_y are parameters 7 and 8, and both default to false.
    bool flip_x = a.boolean(7, false);
    bool flip_y = a.boolean(8, false);

    // The pixel vector is moved into the shared buffer only after every parameter has been read.
    borrow.scene().push_node(core::Node{
        core::rgba_image_node(shared_bytes(std::move(rgba)), width, height, at, flip_x, flip_y)});
    // Returns a new reference to None.
    return none().release();
  });
}

constexpr Signature kAddColormappedImage = scene_method(
    "add_colormapped_image($self, values, width, height, vmin, vmax, lut, origin_upper, x, y, w, "
    "h, norm=\"linear\", flip_x=False)\n--\n\n"
    "Append a width x height field of values (row-major, data row 0 first), coloured through the "
    "1024-byte RGBA lookup table lut under the norm (\"linear\", \"log\", \"symlog\", "
    "\"symlog:<threshold>\" or \"logit\") between vmin and vmax, and drawn on the rectangle (x, y, "
    "w, h).\n\n"
    "Data row 0 is at the top when origin_upper is true, else at the bottom; flip_x mirrors the "
    "columns. NaN values and values outside the norm's domain are transparent. When the image is "
    "drawn larger or smaller than its grid it is resampled in value space, so it shows only "
    "colours of the table.");

PyObject* add_colormapped_image(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kAddColormappedImage, args, nargs, kwnames);
    ExclusiveBorrow borrow(as_scene(self));
    // values is a view into data, so data is declared first and lives until the lambda returns,
    // which is past the node's construction below.
    const F64Data data = a.f64_view(0);
    const std::span<const double> values = data.values();
    uint32_t width = a.u32(1);
    uint32_t height = a.u32(2);
    double vmin = a.f64(3);
    double vmax = a.f64(4);
    auto lut = a.byte_buffer(5);
    // origin_upper has no default, unlike flip_x at parameter 12.
    bool origin_upper = a.boolean(6);
    core::Placement at = read_placement(a, 7);
    auto norm = a.string(11, "linear");
    // The norm name is checked before ColorMapper receives it.
    check_scale(a, 11, norm);
    bool flip_x = a.boolean(12, false);
    // Here the count is width * height values, with no factor 4. A 3 x 2 grid given 8 values is
    // reported, and the fallback text says the first 6 are used. Only too many values is reported
    // here; fewer values, or a product that does not fit, skip the message.
    const auto count = checked_mul(width, height);
    if (count && values.size() > *count) {
      refuse_fallback(a, 0,
                      "holds " + std::to_string(values.size()) + " values, but a " +
                          std::to_string(width) + " x " + std::to_string(height) + " image takes " +
                          std::to_string(*count),
                      "the first " + std::to_string(*count) + " are used");
    }

    // The lookup table is moved into a shared buffer; its size is not checked in this method.
    const core::ColorMapper mapper(shared_bytes(std::move(lut)), norm, vmin, vmax);
    borrow.scene().push_node(core::Node{core::colormapped_image_node(
        values, width, height, mapper, origin_upper, flip_x, at)});
    return none().release();
  });
}

}  // namespace

// Appends both image methods to the Scene method table.
void add_scene_image_methods(std::vector<PyMethodDef>& table) {
  table.push_back(method_def(kAddImage, add_image));
  table.push_back(method_def(kAddColormappedImage, add_colormapped_image));
}

}  // namespace kestrine::py
