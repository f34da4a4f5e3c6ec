// Colour-science module functions: conversions between sRGB bytes and the other spaces,
// deficiency simulation, colormap construction, per-value colouring and colormap metrics.
//
// The single-colour conversions all have one of two shapes (bytes in, floats out, or floats in,
// bytes out), so each shape is one entry-point template over the signature and the library
// function. map_colors and map_colors_bytes are the calls here that release the interpreter:
// after converting their arguments they colour the whole array in one native pass through
// core::ColorMapper, the mapper colormapped images use, so a scatter and a heatmap with the same
// lookup table agree. map_colors_bytes answers in packed RGBA, the form the marker colours take
// in one copy, so that a colormapped scatter never builds a Python object per point.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "color/colorspace.h"
#include "color/cvd.h"
#include "color/interp.h"
#include "color/metrics.h"
#include "core/color_mapper.h"
#include "py/args.h"
#include "py/functions.h"
#include "py/guard.h"
#include "py/results.h"
#include "py/strict.h"
#include "util/errors.h"

namespace kestrine::py {
namespace {

using color::Rgb8;
using color::Triple;

// A new Python tuple of the three floats of t, in order.
Ref triple_tuple(const Triple& t) {
  return new_tuple(new_float(t[0]), new_float(t[1]), new_float(t[2]));
}

// Argument i as a Triple: f64_tuple is asked for three values, and they become the components in
// order.
Triple triple_arg(const Arguments& a, size_t i) {
  auto values = a.f64_tuple(i, 3);
  return {values[0], values[1], values[2]};
}

// A (position, (r, g, b)) pair.
color::Stop to_stop(PyObject* object) {
  // PyTuple_GET_ITEM below does no type or bounds check, so the pair is checked first; the
  // position converts before the colour, so a bad position is the error reported.
  require_tuple(object, 2);
  double position = to_f64(PyTuple_GET_ITEM(object, 0));
  return {position, to_rgb(PyTuple_GET_ITEM(object, 1))};
}

// One entry point per bytes-in conversion: signature and convert are template arguments, so each
// instantiation in add_color_functions is a separate function that parses argument 0 as an sRGB
// byte triple and answers the three floats convert gives; release hands the new tuple's reference
// to the caller.
template <const Signature& signature, Triple (*convert)(const Rgb8&)>
PyObject* bytes_to_floats(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return guarded([&] {
    Arguments a(signature, args, nargs, kwnames);
    Rgb8 rgb = a.rgb(0);
    return triple_tuple(convert(rgb)).release();
  });
}

// The mirror of bytes_to_floats: argument 0 is read as three floats, and convert's byte triple is
// answered as a new tuple.
template <const Signature& signature, Rgb8 (*convert)(const Triple&)>
PyObject* floats_to_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return guarded([&] {
    Arguments a(signature, args, nargs, kwnames);
    Triple triple = triple_arg(a, 0);
    return new_rgb_tuple(convert(triple)).release();
  });
}

// Each docstring opens with name(params), a line of -- and a blank line, the layout CPython reads
// a builtin's text signature from; the rest is help text. The same Signature is passed to
// Arguments and registered, so parsing and help name the same parameters.
constexpr Signature kSrgbToLinear{
    "srgb_to_linear(rgb)\n--\n\n"
    "Decode an sRGB byte triple to linear light: three floats in [0, 1]."};
constexpr Signature kLinearToSrgb{
    "linear_to_srgb(rgb)\n--\n\n"
    "Encode three linear-light floats as an sRGB byte triple.\n\n"
    "Each channel is clipped to [0, 1] after encoding; NaN gives 0."};
constexpr Signature kSrgbToXyz{
    "srgb_to_xyz(rgb)\n--\n\n"
    "CIE 1931 XYZ (D65, white Y = 1) of an sRGB byte triple, clamped to the white point."};
constexpr Signature kXyzToSrgb{
    "xyz_to_srgb(xyz)\n--\n\n"
    "The sRGB byte triple of an XYZ colour (D65, white Y = 1), clipped per channel."};
constexpr Signature kSrgbToLab{
    "srgb_to_lab(rgb)\n--\n\n"
    "CIELAB (L*, a*, b*) of an sRGB byte triple under D65; L* in [0, 100], a* and b* in "
    "[-128, 127]."};
constexpr Signature kLabToSrgb{
    "lab_to_srgb(lab)\n--\n\n"
    "The sRGB byte triple of a CIELAB colour (D65), clipped per channel."};
constexpr Signature kSrgbToOklab{
    "srgb_to_oklab(rgb)\n--\n\n"
    "Oklab (L, a, b) of an sRGB byte triple; L in [0, 1], a and b unclamped."};
constexpr Signature kOklabToSrgb{
    "oklab_to_srgb(lab)\n--\n\n"
    "The sRGB byte triple of an Oklab colour; out-of-gamut input is clipped per channel."};
constexpr Signature kSrgbToOklch{
    "srgb_to_oklch(rgb)\n--\n\n"
    "Oklch (L, chroma, hue) of an sRGB byte triple, the hue in degrees in [0, 360)."};
constexpr Signature kOklchToSrgb{
    "oklch_to_srgb(lch)\n--\n\n"
    "The sRGB byte triple of an Oklch colour (hue in degrees); a negative chroma counts as 0."};
constexpr Signature kSrgbToCam16ucs{
    "srgb_to_cam16ucs(rgb)\n--\n\n"
    "CAM16-UCS (J', M', h) of an sRGB byte triple, the hue in degrees in [0, 360).\n\n"
    "The viewing conditions are fixed: D65 white, 40 cd/m2 adapting luminance, background Y 20, "
    "average surround, illuminant not discounted."};
constexpr Signature kCam16ucsToSrgb{
    "cam16ucs_to_srgb(ucs)\n--\n\n"
    "The sRGB byte triple of a CAM16-UCS (J', M', h) colour, clipped per channel."};

constexpr Signature kCam16ucsDistance{
    "cam16ucs_distance(a, b)\n--\n\n"
    "Euclidean distance in CAM16-UCS between two sRGB byte triples."};

// Both triples are read in order, so when both are invalid the first is the one reported.
PyObject* cam16ucs_distance(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kCam16ucsDistance, args, nargs, kwnames);
    Rgb8 first = a.rgb(0);
    Rgb8 second = a.rgb(1);
    return new_float(color::cam16ucs_distance(first, second)).release();
  });
}

constexpr Signature kSimulateCvd{
    "simulate_cvd(rgb, kind)\n--\n\n"
    "How a viewer with the deficiency kind (\"protanopia\", \"deuteranopia\" or \"tritanopia\") "
    "sees an sRGB byte triple, by the Machado 2009 model at full severity."};

// The colour is read before the kind name, and the byte triple simulate answers is returned as a
// new tuple.
PyObject* simulate_cvd(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kSimulateCvd, args, nargs, kwnames);
    Rgb8 rgb = a.rgb(0);
    color::CvdKind kind = color::cvd_kind_from_name(a.string(1));
    return new_rgb_tuple(color::simulate(rgb, kind)).release();
  });
}

constexpr Signature kColormapTableFromStops{
    "colormap_table_from_stops(stops, space)\n--\n\n"
    "A 256-entry colormap table from (position, (r, g, b)) stops, interpolated in the space "
    "\"oklab\", \"lab\", \"linear\" or \"srgb\" (any other name means oklab).\n\n"
    "Stops are sorted by position; the end colours extend flat beyond the outer stops."};

// Each item of argument 0 is converted by to_stop before the space name is read; the table comes
// back as a list of (r, g, b) tuples.
PyObject* colormap_table_from_stops(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kColormapTableFromStops, args, nargs, kwnames);
    auto stops = a.sequence(0, to_stop);
    auto space = color::interp_space_from_name(a.string(1));
    return new_rgb_list(color::table_from_stops(stops, space)).release();
  });
}

constexpr Signature kColormapRgbaLut{
    "colormap_rgba_lut(table, alpha)\n--\n\n"
    "The 1024-byte RGBA lookup table of a 256-entry table, every entry with the alpha byte of the "
    "opacity alpha.\n\n"
    "table holds (r, g, b) tuples, or is a (256, 3) uint8 array or 768 packed RGB bytes."};

// rgb_table takes tuples or a byte buffer, as to_rgb_table does; alpha is read after it, and
// rgba_lut's bytes come back as one bytes object.
PyObject* colormap_rgba_lut(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kColormapRgbaLut, args, nargs, kwnames);
    auto table = a.rgb_table(0);
    double alpha = a.f64(1);
    return new_bytes(color::rgba_lut(table, alpha)).release();
  });
}

// The parameters map_colors and map_colors_bytes share, the first five of both.
struct ColorMapRequest {
  // May hold the caller's float64 buffer in place, so the span values() gives is valid only while
  // this request lives.
  F64Data values;
  // Owned by a shared pointer because each map_into builds a new ColorMapper from it.
  std::shared_ptr<const std::vector<uint8_t>> lut;
  double vmin;
  double vmax;
  std::string norm;

  // Every value's colour into `out`, mapped without the interpreter.
  void map_into(core::Color* out) const {
    // A new mapper is built on each call; the work inside detached touches only native memory (the
    // values span, the table and out), no Python object, which is what lets it run without the
    // interpreter.
    detached([&] { core::ColorMapper(lut, norm, vmin, vmax).map_all(values.values(), out); });
  }

  // The same into fresh, unfilled memory.
  LargeArray<core::Color> map() const {
    // One Color per value, so map_into's writes fill it exactly: 1000 values give 1000 entries,
    // 4000 bytes.
    LargeArray<core::Color> colors = large_array<core::Color>(values.values().size());
    map_into(colors.get());
    return colors;
  }
};

// A braced list is evaluated in order: the parameters are read, and refused, in order.
ColorMapRequest read_color_map_request(const Arguments& a) {
  // The lut is converted into a vector that the shared pointer then owns, read as argument 1,
  // after the values and before vmin.
  ColorMapRequest request{a.f64_view(0),
                          std::make_shared<const std::vector<uint8_t>>(a.byte_buffer(1)),
                          a.f64(2), a.f64(3), a.string(4)};
  // The norm is checked only once all five parameters are read, so a bad vmin or vmax is reported
  // before a bad norm name.
  check_scale(a, 4, request.norm);
  return request;
}

constexpr Signature kMapColors{
    "map_colors(values, lut, vmin, vmax, norm)\n--\n\n"
    "One (r, g, b, a) tuple per value: the lookup-table entry of the value normalised between vmin "
    "and vmax by the norm (\"linear\", \"log\", \"symlog\", \"symlog:<t>\", \"logit\").\n\n"
    "Values the norm cannot place (NaN, infinities, outside its domain) give (0, 0, 0, 0). The "
    "mapping runs without the interpreter lock."};

// Maps first, with the interpreter released, then builds one four-int tuple per colour with it
// held: n values make n tuples and a list, the cost map_colors_bytes avoids.
PyObject* map_colors(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kMapColors, args, nargs, kwnames);
    ColorMapRequest request = read_color_map_request(a);
    LargeArray<core::Color> colors = request.map();
    // Index i always exists in colors: both sizes come from values.values().size().
    return new_list(request.values.values().size(), [&](size_t i) {
             const core::Color& c = colors[i];
             return new_tuple(new_int(c.r), new_int(c.g), new_int(c.b), new_int(c.a));
           })
        .release();
  });
}

constexpr Signature kMapColorsBytes{
    "map_colors_bytes(values, lut, vmin, vmax, norm, out=None)\n--\n\n"
    "The colours of map_colors as one bytes object of len(values) x 4 RGBA bytes, or written into "
    "out, a writable C-contiguous uint8 buffer of exactly that size (then None is returned).\n\n"
    "The result goes as it is to the colors of add_markers_xform_colored, and "
    "numpy.frombuffer(result, numpy.uint8).reshape(-1, 4) views it as an array. The mapping runs "
    "without the interpreter lock."};

PyObject* map_colors_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kMapColorsBytes, args, nargs, kwnames);
    ColorMapRequest request = read_color_map_request(a);
    // A null view means no out was given; a given one stays held until the function returns, so
    // its memory cannot move or be freed meanwhile.
    HeldBuffer out = a.optional_writable_bytes(5);
    const size_t count = request.values.values().size();
    // Four bytes per value: 1000 values need 4000 bytes.
    const size_t bytes = count * sizeof(core::Color);
    // A wrong-sized out is refused before any mapping: 1000 values with a 3996-byte out raise
    // ValueError naming 3996 and 4000.
    if (out && static_cast<size_t>(out->len) != bytes) {
      throw ValueError("map_colors_bytes: out holds " + std::to_string(out->len) + " bytes, but " +
                       std::to_string(count) + " values need " + std::to_string(bytes));
    }
    // Without out the answer is a new bytes object of exactly that size, filled in place with no
    // intermediate copy.
    if (!out) {
      // Mapped straight into the new object, which nothing else can see yet.
      Ref result = new_bytes(nullptr, bytes);
      request.map_into(reinterpret_cast<core::Color*>(PyBytes_AS_STRING(result.get())));
      return result.release();
    }
    // The view of out stays held while the interpreter is released, so its memory cannot move;
    // it is written only once the interpreter is back, and from a copy: out may share memory with
    // the values being read.
    LargeArray<core::Color> colors = request.map();
    if (bytes != 0) std::memcpy(out->buf, colors.get(), bytes);  // no null pointer for nothing
    // With out given, the call answers None; the colours are only in out.
    return none().release();
  });
}

constexpr Signature kPerceptualUniformity{
    "perceptual_uniformity(table)\n--\n\n"
    "Coefficient of variation of the CAM16-UCS steps between consecutive table entries: 0 for a "
    "perfectly even colormap, larger for uneven ones."};

// The table is read by rgb_table, so tuples, an (n, 3) uint8 array or packed RGB bytes all work;
// the metric comes back as a float.
PyObject* perceptual_uniformity(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kPerceptualUniformity, args, nargs, kwnames);
    auto table = a.rgb_table(0);
    return new_float(color::perceptual_uniformity(table)).release();
  });
}

constexpr Signature kCvdSafetyRatio{
    "cvd_safety_ratio(table, kind)\n--\n\n"
    "How much of a table's smallest CAM16-UCS distance between 16 evenly sampled entries survives "
    "the deficiency kind, in [0, 1]; NaN for fewer than two entries."};

// The table is read, and refused, before the kind name; the ratio comes back as a Python float.
PyObject* cvd_safety_ratio(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kCvdSafetyRatio, args, nargs, kwnames);
    auto table = a.rgb_table(0);
    color::CvdKind kind = color::cvd_kind_from_name(a.string(1));
    return new_float(color::cvd_safety_ratio(table, kind)).release();
  });
}

}  // namespace

// Appends twenty entries to the module's method table: twelve conversions, each an instantiation
// of one of the two templates bound to its signature and library function, then eight hand-written
// entry points.
void add_color_functions(std::vector<PyMethodDef>& table) {
  // Conversions are registered in pairs, forward then inverse, for linear light, XYZ, Lab, Oklab,
  // Oklch and CAM16-UCS.
  table.push_back(method_def(kSrgbToLinear, bytes_to_floats<kSrgbToLinear, color::srgb_to_linear>));
  table.push_back(method_def(kLinearToSrgb, floats_to_bytes<kLinearToSrgb, color::linear_to_srgb>));
  table.push_back(method_def(kSrgbToXyz, bytes_to_floats<kSrgbToXyz, color::srgb_to_xyz>));
  table.push_back(method_def(kXyzToSrgb, floats_to_bytes<kXyzToSrgb, color::xyz_to_srgb>));
  table.push_back(method_def(kSrgbToLab, bytes_to_floats<kSrgbToLab, color::srgb_to_lab>));
  table.push_back(method_def(kLabToSrgb, floats_to_bytes<kLabToSrgb, color::lab_to_srgb>));
  table.push_back(method_def(kSrgbToOklab, bytes_to_floats<kSrgbToOklab, color::srgb_to_oklab>));
  table.push_back(method_def(kOklabToSrgb, floats_to_bytes<kOklabToSrgb, color::oklab_to_srgb>));
  table.push_back(method_def(kSrgbToOklch, bytes_to_floats<kSrgbToOklch, color::srgb_to_oklch>));
  table.push_back(method_def(kOklchToSrgb, floats_to_bytes<kOklchToSrgb, color::oklch_to_srgb>));
  table.push_back(
      method_def(kSrgbToCam16ucs, bytes_to_floats<kSrgbToCam16ucs, color::srgb_to_cam16ucs>));
  table.push_back(
      method_def(kCam16ucsToSrgb, floats_to_bytes<kCam16ucsToSrgb, color::cam16ucs_to_srgb>));
  table.push_back(method_def(kCam16ucsDistance, cam16ucs_distance));
  table.push_back(method_def(kSimulateCvd, simulate_cvd));
  table.push_back(method_def(kColormapTableFromStops, colormap_table_from_stops));
  table.push_back(method_def(kColormapRgbaLut, colormap_rgba_lut));
  table.push_back(method_def(kMapColors, map_colors));
  table.push_back(method_def(kMapColorsBytes, map_colors_bytes));
  table.push_back(method_def(kPerceptualUniformity, perceptual_uniformity));
  table.push_back(method_def(kCvdSafetyRatio, cvd_safety_ratio));
}

}  // namespace kestrine::py
