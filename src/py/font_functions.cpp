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

PyObject* set_sans_serif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature signature{"set_sans_serif", {"families"}, 1};
    Arguments a(signature, args, nargs, kwnames);
    auto families = a.sequence(0, to_string);
    text::set_sans_serif(std::move(families));
    return none().release();
  });
}

PyObject* get_sans_serif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature signature{"get_sans_serif", {}, 0};
    Arguments a(signature, args, nargs, kwnames);
    return str_list(text::get_sans_serif()).release();
  });
}

PyObject* resolved_font_name(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature signature{"resolved_font_name", {}, 0};
    Arguments a(signature, args, nargs, kwnames);
    return new_str(text::resolve_body(text::kRegular).family).release();
  });
}

PyObject* resolved_font_variants(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature signature{"resolved_font_variants", {}, 0};
    Arguments a(signature, args, nargs, kwnames);
    static const std::pair<const char*, text::FaceStyle> kVariants[] = {
        {"body", text::kRegular},
        {"body-bold", text::kBold},
        {"body-italic", text::kItalic},
        {"body-bolditalic", text::kBoldItalic},
    };
    return new_list(std::size(kVariants), [&](size_t i) {
             const auto& [selector, style] = kVariants[i];
             return new_tuple(new_str(selector),
                              new_str(text::resolve_body(style).postscript_name));
           })
        .release();
  });
}

PyObject* body_font_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature signature{"body_font_bytes", {}, 0};
    Arguments a(signature, args, nargs, kwnames);
    return new_bytes(*text::resolve_body(text::kRegular).font.bytes).release();
  });
}

PyObject* set_mathtext_fontset(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature signature{"set_mathtext_fontset", {"name"}, 1};
    Arguments a(signature, args, nargs, kwnames);
    text::set_mathtext_fontset(a.string(0));
    return none().release();
  });
}

PyObject* get_mathtext_fontset(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature signature{"get_mathtext_fontset", {}, 0};
    Arguments a(signature, args, nargs, kwnames);
    return new_str(text::get_mathtext_fontset()).release();
  });
}

}  // namespace

void add_font_functions(std::vector<PyMethodDef>& table) {
  table.push_back(method_def(
      "set_sans_serif", set_sans_serif,
      "set_sans_serif(families)\n--\n\n"
      "Set the preferred sans-serif families, a sequence of family names tried in order for the "
      "body faces. An empty sequence restores the default list.\n\n"
      "Text added from now on resolves again; text already in a scene keeps its face."));
  table.push_back(method_def(
      "get_sans_serif", get_sans_serif,
      "get_sans_serif()\n--\n\n"
      "The preferred sans-serif families, or the default list (Arial, Helvetica, Liberation "
      "Sans) when none is set."));
  table.push_back(method_def(
      "resolved_font_name", resolved_font_name,
      "resolved_font_name()\n--\n\n"
      "The family name of the regular body face: the first preferred family installed on the "
      "host, or the embedded Liberation Sans."));
  table.push_back(method_def(
      "resolved_font_variants", resolved_font_variants,
      "resolved_font_variants()\n--\n\n"
      "The PostScript names of the four body faces, as (selector, name) pairs for \"body\", "
      "\"body-bold\", \"body-italic\" and \"body-bolditalic\".\n\n"
      "A family without an italic or bold face answers with its closest face."));
  table.push_back(method_def(
      "body_font_bytes", body_font_bytes,
      "body_font_bytes()\n--\n\n"
      "The whole font file behind the regular body face, as bytes."));
  table.push_back(method_def(
      "set_mathtext_fontset", set_mathtext_fontset,
      "set_mathtext_fontset(name)\n--\n\n"
      "Choose the math font set: \"sans\" (Fira Math) or \"stix\" (STIX Two Math). Any other "
      "name raises ValueError."));
  table.push_back(method_def(
      "get_mathtext_fontset", get_mathtext_fontset,
      "get_mathtext_fontset()\n--\n\n"
      "The math font set, \"sans\" or \"stix\"."));
}

}  // namespace kestrine::py
