// Scene methods that export the scene. Each takes a shared borrow, so any number of threads may
// export one scene at once, and detaches from the interpreter for the native work.
#include "core/image_size.h"
#include "py/args.h"
#include "py/functions.h"
#include "py/guard.h"
#include "py/results.h"
#include "py/scene_object.h"
#include "py/strict.h"
#include "render_raster/png_export.h"
#include "render_pdf/renderer.h"
#include "render_svg/writer.h"

namespace kestrine::py {
namespace {

// The dpi parameter i of an export and the scene it exports, which strict mode checks: a dpi
// that is not a positive number takes `fallback`, and groups never ended are not drawn.
double read_dpi(const Arguments& a, size_t i, const core::Scene& scene, double fallback) {
  // A missing dpi takes core::kDefaultDpi. In strict mode the two checks report a non-positive dpi
  // and any group left open; otherwise the dpi goes to the exporter as given.
  const double dpi = a.f64(i, core::kDefaultDpi);
  check_dpi(a, i, dpi, fallback);
  check_groups_ended(a, scene);
  return dpi;
}

constexpr Signature kToPng = scene_method(
    "to_png($self, dpi=200.0, transparent=False)\n--\n\n"
    "Render the scene and return the bytes of a PNG file.\n\n"
    "The page is dpi / 72 pixels per point (72 dpi when dpi is not a positive number), on white "
    "or, with transparent=True, on a transparent background. Raises ValueError when the raster "
    "would exceed 4 GB.");

PyObject* to_png(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kToPng, args, nargs, kwnames);
    SharedBorrow borrow(as_scene(self));
    // The fallback reported is raster::effective_dpi(0), the raster's own value for a non-positive
    // dpi. The vector exports report kDefaultDpi instead.
    double dpi = read_dpi(a, 0, borrow.scene(), raster::effective_dpi(0));
    bool transparent = a.boolean(1, false);
    std::vector<uint8_t> png =
        detached([&] { return raster::scene_to_png(borrow.scene(), dpi, transparent); });
    return new_bytes(png).release();
  });
}

// The MIME type of the picture a notebook shows.
constexpr const char* kPngType = "image/png";

// PySequence_Contains returns -1 with the error set, 1 when found and 0 otherwise, so -1 becomes
// PythonErrorSet and only 1 counts as listed. The temporary str is released on every path.
bool lists_png(PyObject* types) {
  Ref png_type = new_str(kPngType);
  const int found = PySequence_Contains(types, png_type.get());
  if (found < 0) throw PythonErrorSet{};
  return found == 1;
}

constexpr Signature kReprMimebundle = scene_method(
    "_repr_mimebundle_($self, include=None, exclude=None)\n--\n\n"
    "Return (data, metadata) for a notebook's display: the scene as a PNG under \"image/png\", "
    "rendered at twice the page's size in CSS pixels (192 dpi), with the page's size in CSS pixels "
    "(96 to the inch) as its width and height to show it at, so that it stays sharp on "
    "high-density screens.\n\n"
    "include and exclude, when not None, hold the MIME types the front end wants and those it does "
    "not; when they leave out image/png, both dicts are empty and nothing is rendered. Raises "
    "RuntimeError while the scene is being added to, and ValueError when the raster would "
    "exceed 4 GB.");

PyObject* repr_mimebundle(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kReprMimebundle, args, nargs, kwnames);
    SharedBorrow borrow(as_scene(self));
    // A front end may name the types it wants and those it does not; None restricts nothing.
    const bool included = !a.present(0) || a.convert(0, lists_png);
    const bool excluded = a.present(1) && a.convert(1, lists_png);
    // "({}{})" builds a tuple of two new empty dicts, the (data, metadata) pair with nothing in
    // it.
    if (!included || excluded) return Ref(Py_BuildValue("({}{})")).release();
    raster::DisplayPng shown =
        detached([&] { return raster::scene_to_display_png(borrow.scene()); });
    Ref png = new_bytes(shown.png);
    return Ref(Py_BuildValue("({s:O}{s:{s:I,s:I}})", kPngType, png.get(), kPngType, "width",
                             shown.width, "height", shown.height))
        .release();
  });
}

constexpr Signature kToSvg = scene_method(
    "to_svg($self, dpi=...)\n--\n\n"
    "Write the scene as an SVG 1.1 document and return it as a str; the default dpi is 200.0.\n\n"
    "Text stays text, in fonts embedded once each; marker series are one shape used at every "
    "point. dpi only sets the resolution of embedded images (200 when dpi is not a positive "
    "number). Raises ValueError when the page size is not positive and finite.");

PyObject* to_svg(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kToSvg, args, nargs, kwnames);
    SharedBorrow borrow(as_scene(self));
    double dpi = read_dpi(a, 0, borrow.scene(), core::kDefaultDpi);
    // The SVG text is decoded as UTF-8 into a str by new_str, and it is copied out of the native
    // string.
    std::string svg = detached([&] { return svg::scene_to_svg(borrow.scene(), dpi); });
    return new_str(svg).release();
  });
}

constexpr Signature kToPdf = scene_method(
    "to_pdf($self, tagged=False, title=None, alt=None, dpi=...)\n--\n\n"
    "Write the scene as a one-page PDF document and return its bytes; the default dpi is 200.0.\n\n"
    "Text is real text in subsetted embedded fonts, so it can be searched and copied. With "
    "tagged=True the figure is one Figure element with the alternate text alt (\"figure\" when "
    "None), and the document gets the title, a producer and the language; untagged, title and alt "
    "are ignored. dpi only sets the resolution of embedded images. Raises ValueError when the page "
    "size is not positive and finite.");

PyObject* to_pdf(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kToPdf, args, nargs, kwnames);
    SharedBorrow borrow(as_scene(self));
    bool tagged = a.boolean(0, false);
    std::optional<std::string> title = a.optional_string(1);
    std::optional<std::string> alt = a.optional_string(2);
    // dpi is parameter 3 here, after tagged, title and alt, so read_dpi gets index 3 and the
    // default dpi as its fallback.
    double dpi = read_dpi(a, 3, borrow.scene(), core::kDefaultDpi);
    std::string pdf = detached(
        [&] { return pdf::scene_to_pdf(borrow.scene(), tagged, title, alt, dpi); });
    // The PDF bytes are held in a std::string and are copied into a new bytes object through the
    // pointer and size overload.
    return new_bytes(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size()).release();
  });
}

}  // namespace

// Only the raster exports and the notebook display are added here. The SVG and PDF methods are
// added to a table by the separate function below.
void add_scene_export_methods(std::vector<PyMethodDef>& table) {
  table.push_back(method_def(kToPng, to_png));
  table.push_back(method_def(kReprMimebundle, repr_mimebundle));
}

// Adds the SVG and PDF exports, each reading dpi through read_dpi with kDefaultDpi as its
// fallback.
void add_scene_vector_export_methods(std::vector<PyMethodDef>& table) {
  table.push_back(method_def(kToSvg, to_svg));
  table.push_back(method_def(kToPdf, to_pdf));
}

}  // namespace kestrine::py
