// Module functions of the plot numerics: range scans, binning and density, contours and the 3D
// projection. Binning, density and contour work runs detached from the interpreter; the range
// scans and the projection are single cheap passes and stay attached.
#include <optional>
#include <utility>

#include "numerics/contour.h"
#include "numerics/contourf.h"
#include "numerics/hexbin.h"
#include "numerics/hist2d.h"
#include "numerics/histogram.h"
#include "numerics/kde.h"
#include "numerics/projection.h"
#include "numerics/ranges.h"
#include "py/args.h"
#include "py/functions.h"
#include "py/guard.h"
#include "py/result_memory.h"
#include "py/results.h"

namespace kestrine::py {
namespace {

using numerics::Extent;

// Builds the Python tuple (min, max) from an extent, as two new floats; new_tuple takes over both
// references, and if making either float fails, the Ref already made is dropped on unwinding.
Ref extent_tuple(const Extent& extent) {
  return new_tuple(new_float(extent.min), new_float(extent.max));
}

// Maps a scan that found nothing to None and a found extent to its (min, max) tuple, so every
// range scan here reports "no finite data" the same way.
Ref optional_extent(const std::optional<Extent>& extent) {
  return extent ? extent_tuple(*extent) : none();
}

// The shared body of the one-array range scans.
PyObject* one_array_range(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames,
                          std::optional<Extent> (*scan)(std::span<const double>)) {
  // The body builds its result as an owning Ref and hands it out with release(); if any conversion
  // throws PythonErrorSet, the Ref is dropped and guarded returns NULL with the error already set.
  return guarded([&] {
    Arguments a(signature, args, nargs, kwnames);
    // The scan receives the argument's float64 data as a std::span, so the scan function's
    // parameter type must be std::span<const double>, as the function-pointer parameter requires.
    auto values = a.f64_data(0);
    return optional_extent(scan(values)).release();
  });
}

// The text before "\n--\n\n" is the call signature CPython exposes as __text_signature__; the rest
// is the docstring, and the same constant also supplies the name when the method table is built.
constexpr Signature kDataRange{
    "data_range(values)\n--\n\n"
    "Return (min, max) over the finite values, or None when there are none.\n\n"
    "Between -0.0 and +0.0 the one seen first is reported."};

PyObject* data_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // numerics::data_range is passed as a plain function pointer, so its signature must match the
  // scan parameter exactly.
  return one_array_range(kDataRange, args, nargs, kwnames, numerics::data_range);
}

constexpr Signature kPositiveRange{
    "positive_range(values)\n--\n\n"
    "Return (min, max) over the finite values greater than zero, or None.\n\n"
    "For log-family scales; positive subnormals count."};

PyObject* positive_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return one_array_range(kPositiveRange, args, nargs, kwnames, numerics::positive_range);
}

constexpr Signature kPairedRange{
    "paired_range(xs, ys)\n--\n\n"
    "Return ((xmin, xmax), (ymin, ymax)) over the vertices whose two coordinates are both finite, "
    "or None.\n\n"
    "Only the common prefix of the two arrays is scanned."};

PyObject* paired_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kPairedRange, args, nargs, kwnames);
    auto xs = a.f64_data(0);
    auto ys = a.f64_data(1);
    // The result holds the x extent in first and the y extent in second; it is empty when no pair
    // in the common prefix has two finite coordinates.
    auto ranges = numerics::paired_range(xs, ys);
    if (!ranges) return none().release();
    // The two extents nest as ((xmin, xmax), (ymin, ymax)), each built by extent_tuple.
    return new_tuple(extent_tuple(ranges->first), extent_tuple(ranges->second)).release();
  });
}

constexpr Signature kOffsetRange{
    "offset_range(values, offsets, two_sided=True)\n--\n\n"
    "Return (min, max) over the finite values[i] + offsets[i] and, when two_sided, values[i] - "
    "offsets[i]; None when none is finite.\n\n"
    "For error bars (two-sided) and bars (one-sided)."};

PyObject* offset_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kOffsetRange, args, nargs, kwnames);
    auto values = a.f64_data(0);
    auto offsets = a.f64_data(1);
    // two_sided defaults to true, so a caller that passes only values and offsets gets the
    // error-bar form, covering both values[i] + offsets[i] and values[i] - offsets[i].
    bool two_sided = a.boolean(2, true);
    return optional_extent(numerics::offset_range(values, offsets, two_sided)).release();
  });
}

constexpr Signature kHistogram{
    "histogram(values, bins, range=None, density=False)\n--\n\n"
    "Return (edges, counts) of max(bins, 1) equal-width bins over range or, without one, over the "
    "finite values.\n\n"
    "The last bin is closed on the right. With density the counts are scaled so that the bars "
    "integrate to 1."};

PyObject* histogram(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kHistogram, args, nargs, kwnames);
    auto values = a.f64_data(0);
    uint64_t bins = a.u64(1);
    // The second argument asks for a tuple of exactly two floats. When the tuple is present, it is
    // taken as (min, max) in the order given, with no reordering here.
    auto range = a.optional_f64_tuple(2, 2);
    bool density = a.boolean(3, false);

    std::optional<Extent> limits;
    if (range) limits = Extent{(*range)[0], (*range)[1]};
    // Each bin is an edge and a count, each a float in its list.
    const double bin_bytes = 2 * float_item_bytes();
    // detached runs the lambda with the interpreter released and returns its value. The captured
    // values span and limits are locals of this body and outlive the call. As an example, with
    // 8-byte list slots and 24-byte float objects, each bin is charged 2 × 32 = 64 bytes in the
    // memory check.
    auto result = detached(
        [&] { return numerics::histogram(values, bins, limits, density, bin_bytes); });
    // Python objects can only be made once detached has returned and the thread is attached again,
    // so both lists are built here from the native result.
    return new_tuple(float_list(result.edges), float_list(result.counts)).release();
  });
}

// Reads four consecutive float parameters starting at first, in the order xlo, xhi, ylo, yhi.
// hist2d starts at 4 (parameters 4 to 7) and hexbin starts at 3 (parameters 3 to 6), so these
// positions must follow the signatures.
numerics::Limits2d limits_from(const Arguments& a, size_t first) {
  const double xlo = a.f64(first);
  const double xhi = a.f64(first + 1);
  const double ylo = a.f64(first + 2);
  const double yhi = a.f64(first + 3);
  return numerics::Limits2d{xlo, xhi, ylo, yhi};
}

constexpr Signature kHist2d{
    "hist2d(xs, ys, nx, ny, xlo, xhi, ylo, yhi)\n--\n\n"
    "Return the nx x ny counts of the points inside [xlo, xhi] x [ylo, yhi], row-major with x "
    "varying fastest.\n\n"
    "The upper limits are closed; points with a non-finite coordinate are dropped."};

PyObject* hist2d(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kHist2d, args, nargs, kwnames);
    // xs.values() and ys.values() are read inside the detached lambda, so the two views must stay
    // alive until it returns. They do, because they are locals of this body.
    auto xs = a.f64_view(0);
    auto ys = a.f64_view(1);
    uint64_t nx = a.u64(2);
    uint64_t ny = a.u64(3);
    auto limits = limits_from(a, 4);

    // The result is one float per cell in a single flat list, so each cell costs one list slot
    // plus one float.
    const double bin_bytes = float_item_bytes();
    auto counts = detached(
        [&] { return numerics::hist2d(xs.values(), ys.values(), nx, ny, limits, bin_bytes); });
    // count_list reuses one float object for each whole count from 0 to 255. A grid of nx × ny
    // cells that is mostly zeros therefore makes few new floats.
    return count_list(counts).release();
  });
}

constexpr Signature kHexbin{
    "hexbin(xs, ys, gridsize, xlo, xhi, ylo, yhi)\n--\n\n"
    "Return (cells, sx, sy): a (cx, cy, count) triple for every cell of the two interleaved "
    "hexagon lattices, empty cells included, and the lattice spacings."};

PyObject* hexbin(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kHexbin, args, nargs, kwnames);
    auto xs = a.f64_data(0);
    auto ys = a.f64_data(1);
    uint64_t gridsize = a.u64(2);
    auto limits = limits_from(a, 3);

    // Each cell becomes a (cx, cy, count) tuple of three floats in the cells list. The cost is one
    // slot, one three-item tuple and three floats.
    const double cell_bytes = float_tuple_item_bytes(3);
    auto result =
        detached([&] { return numerics::hexbin(xs, ys, gridsize, limits, cell_bytes); });
    // Each native cell becomes a tuple after detaching. Empty cells are included, so the list
    // length equals result.cells.size() as the library returned it.
    Ref cells = new_list(result.cells.size(), [&](size_t i) {
      const auto& cell = result.cells[i];
      return new_tuple(new_float(cell.cx), new_float(cell.cy), new_float(cell.count));
    });
    return new_tuple(std::move(cells), new_float(result.sx), new_float(result.sy)).release();
  });
}

constexpr Signature kGaussianKde{
    "gaussian_kde(samples, grid, bandwidth)\n--\n\n"
    "Return the Gaussian kernel density estimate of the samples at each grid point.\n\n"
    "A bandwidth that is not positive is chosen from the samples' spread (Scott's rule on the "
    "population deviation)."};

PyObject* gaussian_kde(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kGaussianKde, args, nargs, kwnames);
    auto samples = a.f64_list(0);
    auto grid = a.f64_list(1);
    // The bandwidth is passed through unchanged; a non-positive value is resolved inside
    // numerics::gaussian_kde.
    double bandwidth = a.f64(2);
    auto density = detached([&] { return numerics::gaussian_kde(samples, grid, bandwidth); });
    return float_list(density).release();
  });
}

// Turns grid points into a list of (x, y) float tuples, one per point, in their native order.
Ref point_list(const std::vector<numerics::GridPoint>& points) {
  return new_list(points.size(), [&](size_t i) {
    return new_tuple(new_float(points[i].x), new_float(points[i].y));
  });
}

constexpr Signature kContourLines{
    "contour_lines(values, w, h, levels)\n--\n\n"
    "Return the iso-lines of a w x h row-major field as (level_index, closed, points) records, "
    "level by level.\n\n"
    "Points are (x, y) in grid columns and rows; a closed line does not repeat its first point."};

PyObject* contour_lines(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kContourLines, args, nargs, kwnames);
    auto values = a.f64_data(0);
    uint64_t w = a.u64(1);
    uint64_t h = a.u64(2);
    auto levels = a.f64_data(3);
    // Each point is charged as a two-float tuple in a list. Each record is charged as an (int,
    // bool, list) tuple without the list's items, so a line of n points costs one record plus n
    // point tuples.
    const numerics::LineCosts costs{float_tuple_item_bytes(2), line_record_item_bytes()};
    auto records =
        detached([&] { return numerics::contour_lines(values, w, h, levels, costs); });
    // Each record becomes (level_index, closed, points). The level index is built as an unsigned
    // int, and the closed flag as a bool.
    return new_list(records.size(), [&](size_t i) {
             const auto& record = records[i];
             return new_tuple(new_uint(record.level), new_bool(record.closed),
                              point_list(record.points));
           })
        .release();
  });
}

constexpr Signature kContourfImage{
    "contourf_image(values, w, h, edges, band_lut, upsample)\n--\n\n"
    "Return (rgba, width, height): the field upsampled bilinearly, each pixel coloured by its band "
    "between consecutive edges.\n\n"
    "The image is flipped so that the field's last row is at the top; pixels outside the edges or "
    "near missing data are transparent."};

PyObject* contourf_image(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kContourfImage, args, nargs, kwnames);
    auto values = a.f64_data(0);
    uint64_t w = a.u64(1);
    uint64_t h = a.u64(2);
    auto edges = a.f64_data(3);
    auto band_lut = a.byte_buffer(4);
    // upsample is read as a 32-bit unsigned value and passed unchanged to the library, together
    // with the raw bytes of band_lut.
    uint32_t upsample = a.u32(5);
    // The bytes object copies every pixel.
    const double pixel_bytes = numerics::kRgbaPixelBytes;
    // The field, edges and lookup table are read through locals captured by reference. They stay
    // valid for the whole detached call.
    auto image = detached([&] {
      return numerics::contourf_image(values, w, h, edges, band_lut, upsample, pixel_bytes);
    });
    return new_tuple(new_bytes(image.rgba), new_uint(image.width), new_uint(image.height))
        .release();
  });
}

constexpr Signature kCubeScreenBbox{
    "cube_screen_bbox(elev, azim)\n--\n\n"
    "Return (min_x, max_x, min_y, max_y), the box of the unit data cube's corners on the camera's "
    "screen plane (y up)."};

PyObject* cube_screen_bbox(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kCubeScreenBbox, args, nargs, kwnames);
    double elev = a.f64(0);
    double azim = a.f64(1);
    auto box = numerics::cube_screen_bbox(elev, azim);
    return new_tuple(new_float(box.min_x), new_float(box.max_x), new_float(box.min_y),
                     new_float(box.max_y))
        .release();
  });
}

constexpr Signature kProject3d{
    "project3d(xs, ys, zs, elev, azim, xmin, xspan, ymin, yspan, zmin, zspan, ccx, ccy, scx, scy, "
    "scale)\n--\n\n"
    "Return (device_x, device_y, depth) of the data points seen by an orthographic camera at elev "
    "and azim degrees.\n\n"
    "Larger depth is nearer the viewer; device y grows downward."};

PyObject* project3d(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kProject3d, args, nargs, kwnames);
    auto xs = a.f64_data(0);
    auto ys = a.f64_data(1);
    auto zs = a.f64_data(2);
    double elev = a.f64(3);
    double azim = a.f64(4);
    // The data box is zero-initialised, then filled from parameters 5 to 10 in signature order.
    // Each index must match the matching name in kProject3d.
    numerics::DataBox box{};
    box.xmin = a.f64(5);
    box.xspan = a.f64(6);
    box.ymin = a.f64(7);
    box.yspan = a.f64(8);
    box.zmin = a.f64(9);
    box.zspan = a.f64(10);
    // The device mapping comes from parameters 11 to 15. Reordering the signature without
    // reordering these indices would silently swap values.
    numerics::DeviceMap device{};
    device.ccx = a.f64(11);
    device.ccy = a.f64(12);
    device.scx = a.f64(13);
    device.scy = a.f64(14);
    device.scale = a.f64(15);
    auto projected = numerics::project3d(xs, ys, zs, elev, azim, box, device);
    return new_tuple(float_list(projected.device_x), float_list(projected.device_y),
                     float_list(projected.depth))
        .release();
  });
}

}  // namespace

// Appends one method entry per entry point of this file, twelve in all. Each pairs a signature
// constant, which supplies the name and docstring, with its fast-call function; the caller owns
// the table.
void add_numerics_functions(std::vector<PyMethodDef>& table) {
  table.push_back(method_def(kDataRange, data_range));
  table.push_back(method_def(kPositiveRange, positive_range));
  table.push_back(method_def(kPairedRange, paired_range));
  table.push_back(method_def(kOffsetRange, offset_range));
  table.push_back(method_def(kHistogram, histogram));
  table.push_back(method_def(kHist2d, hist2d));
  table.push_back(method_def(kHexbin, hexbin));
  table.push_back(method_def(kGaussianKde, gaussian_kde));
  table.push_back(method_def(kContourLines, contour_lines));
  table.push_back(method_def(kContourfImage, contourf_image));
  table.push_back(method_def(kProject3d, project3d));
  table.push_back(method_def(kCubeScreenBbox, cube_screen_bbox));
}

}  // namespace kestrine::py
