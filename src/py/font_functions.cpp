// Module functions of the font settings: the preferred sans-serif families, the math font set,
// and what the body selectors resolve to.
#include <utility>

#include "py/args.h"
#include "py/functions.h"
#include "py/guard.h"
#include "py/results.h"
#include "text/face_style.h"
#include "text/math_fontset.h"
#include "text/resolve.h"

namespace kestrine::py {
namespace {

constexpr Signature kSetSansSerif{
    "set_sans_serif(families)\n--\n\n"
    "Set the preferred sans-serif families, a sequence of family names tried in order for the body "
    "faces. An empty sequence restores the default list.\n\n"
    "Text added from now on resolves again; text already in a scene keeps its face."};

// Each item of the sequence is converted with to_string. The resulting list is then moved into the
// text settings, so nothing here keeps it. Handling of an empty sequence is left to
// text::set_sans_serif.
PyObject* set_sans_serif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kSetSansSerif, args, nargs, kwnames);
    auto families = a.sequence(0, to_string);
    text::set_sans_serif(std::move(families));
    return none().release();
  });
}

constexpr Signature kGetSansSerif{
    "get_sans_serif()\n--\n\n"
    "The preferred sans-serif families, or the default list (Arial, Helvetica, Liberation Sans) "
    "when none is set."};

PyObject* get_sans_serif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kGetSansSerif, args, nargs, kwnames);
    // The list returned is whatever text::get_sans_serif gives; the default list is supplied
    // there, not here.
    return str_list(text::get_sans_serif()).release();
  });
}

constexpr Signature kResolvedFontName{
    "resolved_font_name()\n--\n\n"
    "The family name of the regular body face: the first preferred family installed on the host, "
    "or the embedded Liberation Sans."};

PyObject* resolved_font_name(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kResolvedFontName, args, nargs, kwnames);
    // The body face is resolved again on every call, so the answer follows the latest call to
    // set_sans_serif.
    return new_str(text::resolve_body(text::kRegular).family).release();
  });
}

constexpr Signature kResolvedFontVariants{
    "resolved_font_variants()\n--\n\n"
    "The PostScript names of the four body faces, as (selector, name) pairs for \"body\", "
    "\"body-bold\", \"body-italic\" and \"body-bolditalic\".\n\n"
    "A family without an italic or bold face answers with its closest face."};

PyObject* resolved_font_variants(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kResolvedFontVariants, args, nargs, kwnames);
    // The table is static, so it is built once. Its order fixes the order of the returned pairs,
    // and each selector string points into static storage.
    static const std::pair<const char*, text::FaceStyle> kVariants[] = {
        {"body", text::kRegular},
        {"body-bold", text::kBold},
        {"body-italic", text::kItalic},
        {"body-bolditalic", text::kBoldItalic},
    };
    // new_list calls the lambda once for each index from 0 to 3, so resolve_body runs once per
    // style. Each item is a (selector, PostScript name) tuple.
    return new_list(std::size(kVariants), [&](size_t i) {
             const auto& [selector, style] = kVariants[i];
             return new_tuple(new_str(selector),
                              new_str(text::resolve_body(style).postscript_name));
           })
        .release();
  });
}

constexpr Signature kBodyFontBytes{
    "body_font_bytes()\n--\n\n"
    "The whole font file behind the regular body face, as bytes."};

PyObject* body_font_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kBodyFontBytes, args, nargs, kwnames);
    // font.bytes is dereferenced, so the resolved face must carry its file data; the whole file
    // goes into one bytes object.
    return new_bytes(*text::resolve_body(text::kRegular).font.bytes).release();
  });
}

constexpr Signature kSetMathtextFontset{
    "set_mathtext_fontset(name)\n--\n\n"
    "Choose the math font set: \"sans\" (Fira Math) or \"stix\" (STIX Two Math). Any other name "
    "raises ValueError."};

PyObject* set_mathtext_fontset(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kSetMathtextFontset, args, nargs, kwnames);
    // The name goes straight to the setter. Rejecting a name other than "sans" or "stix" is left
    // to text::set_mathtext_fontset.
    text::set_mathtext_fontset(a.string(0));
    return none().release();
  });
}

constexpr Signature kGetMathtextFontset{
    "get_mathtext_fontset()\n--\n\n"
    "The math font set, \"sans\" or \"stix\"."};

PyObject* get_mathtext_fontset(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kGetMathtextFontset, args, nargs, kwnames);
    // Returns the set's current name as a new str.
    return new_str(text::get_mathtext_fontset()).release();
  });
}

}  // namespace

// Appends the seven font entries in this order; the module collects the table once.
void add_font_functions(std::vector<PyMethodDef>& table) {
  table.push_back(method_def(kSetSansSerif, set_sans_serif));
  table.push_back(method_def(kGetSansSerif, get_sans_serif));
  table.push_back(method_def(kResolvedFontName, resolved_font_name));
  table.push_back(method_def(kResolvedFontVariants, resolved_font_variants));
  table.push_back(method_def(kBodyFontBytes, body_font_bytes));
  table.push_back(method_def(kSetMathtextFontset, set_mathtext_fontset));
  table.push_back(method_def(kGetMathtextFontset, get_mathtext_fontset));
}

}  // namespace kestrine::py
