// Scene methods of text: add_text appends shaped glyph runs; measure_text, font_vmetrics,
// text_decorations and missing_glyphs answer the questions asked before placing text.
#include <string>
#include <utility>
#include <vector>

#include "core/scene.h"
#include "py/args.h"
#include "py/functions.h"
#include "py/guard.h"
#include "py/results.h"
#include "py/scene_object.h"
#include "py/strict.h"
#include "text/fallback_chain.h"
#include "text/fallback_split.h"
#include "text/missing_glyphs.h"
#include "text/selector.h"
#include "text/shape.h"
#include "text/vmetrics.h"

namespace kestrine::py {
namespace {

// The parameters match add_math's (x, y, text, size, color, font), so both methods read them with
// label_arguments.
constexpr Signature kAddText = scene_method(
    "add_text($self, x, y, text, size, color=..., font=\"body\")\n--\n\n"
    "Append text with its baseline origin at (x, y), size points per em, in color (an (r, g, b, a) "
    "tuple; opaque black by default) and the face of the font selector.\n\n"
    "The text is shaped now: characters its face lacks are taken from the first face of the "
    "fallback chain that has them, in runs placed one after the other. Characters no face has draw "
    "as the face's missing-glyph box. Text that mixes directions is split by the Unicode bidi "
    "algorithm, its direction taken from its first strong character, and each directional run "
    "is shaped in its own direction and placed in display order.");

// Shapes the text while holding the exclusive borrow and appends one text node carrying the shaped
// runs.
PyObject* add_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kAddText, args, nargs, kwnames);
    ExclusiveBorrow borrow(as_scene(self));
    const LabelArguments label = label_arguments(a);

    core::TextNode node;
    // The selector's face comes first, and the fallback chain fills in the characters it lacks;
    // size is in points per em.
    node.runs = text::shape_with_fallback(text::font_for_kind(label.font),
                                          *text::fallback_faces(), label.text, label.size);
    // The node stores the baseline origin and the colour alongside the runs.
    node.x = label.x;
    node.y = label.y;
    node.color = label.color;
    borrow.scene().push_node(core::Node{std::move(node)});
    return none().release();
  });
}

constexpr Signature kMeasureText = scene_method(
    "measure_text($self, text, size, font=\"body\")\n--\n\n"
    "The advance width of text in points, shaped with the face of the font selector alone (without "
    "the fallback chain).");

// Uses shape_line with the selector's face alone, so it does not consult the fallback chain that
// add_text uses.
PyObject* measure_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kMeasureText, args, nargs, kwnames);
    SharedBorrow borrow(as_scene(self));
    std::string text = a.string(0);
    float size = a.f32(1);
    std::string font = a.string(2, "body");
    check_font(a, 2, font);
    // The advance widths of the shaped line are summed into one float.
    return new_float(text::advance_sum(text::shape_line(text::font_for_kind(font), text, size)))
        .release();
  });
}

// The (size, font) methods: matches the arguments of `signature`, takes the shared borrow and
// returns the metrics of the face of `font` at `size`.
text::VMetrics vmetrics_call(const Signature& signature, PyObject* self, PyObject* const* args,
                             Py_ssize_t nargs, PyObject* kwnames) {
  // The parameters are size 0 and font 1. The font is checked before its face is looked up, and
  // the metrics are read under the shared borrow.
  Arguments a(signature, args, nargs, kwnames);
  SharedBorrow borrow(as_scene(self));
  float size = a.f32(0);
  std::string font = a.string(1, "body");
  check_font(a, 1, font);
  // Both metric methods call this and read different fields of the same result.
  return text::font_vmetrics(text::font_for_kind(font), size);
}

constexpr Signature kFontVmetrics = scene_method(
    "font_vmetrics($self, size, font=\"body\")\n--\n\n"
    "The (ascent, descent, line_gap) of the face of the font selector at size, in points; ascent "
    "and descent are both positive.");

PyObject* font_vmetrics(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  return guarded([&] {
    text::VMetrics m = vmetrics_call(kFontVmetrics, self, args, nargs, kwnames);
    // Ascent, descent and line gap, in that order.
    return new_tuple(new_float(m.ascent), new_float(m.descent), new_float(m.line_gap)).release();
  });
}

constexpr Signature kTextDecorations = scene_method(
    "text_decorations($self, size, font=\"body\")\n--\n\n"
    "The (underline_offset, underline_thickness, strikeout_offset, strikeout_thickness) of the "
    "face of the font selector at size, in points, offsets measured downward from the baseline.");

PyObject* text_decorations(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&] {
    // The offsets and thicknesses of the underline and the strikeout, in points.
    text::VMetrics m = vmetrics_call(kTextDecorations, self, args, nargs, kwnames);
    return new_tuple(new_float(m.underline_offset), new_float(m.underline_thickness),
                     new_float(m.strikeout_offset), new_float(m.strikeout_thickness))
        .release();
  });
}

constexpr Signature kMissingGlyphs = scene_method(
    "missing_glyphs($self, text, font=\"body\")\n--\n\n"
    "The characters of text that neither the face of the font selector nor any face of the "
    "fallback chain has, each once, in order of first appearance. White space, control "
    "characters and directional formatting characters are never missing.");

PyObject* missing_glyphs(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kMissingGlyphs, args, nargs, kwnames);
    SharedBorrow borrow(as_scene(self));
    std::string text = a.string(0);
    std::string font = a.string(1, "body");
    check_font(a, 1, font);
    // Checks each character against the selector's face and the fallback chain; a character found
    // in any of them is not listed.
    std::vector<char32_t> missing =
        text::missing_from_all(text::font_for_kind(font), *text::fallback_faces(), text);
    // new_list fills the list by calling the lambda for each index, and each char32_t code point
    // becomes a one-character str.
    return new_list(missing.size(), [&](size_t i) {
             return Ref(PyUnicode_FromOrdinal(static_cast<int>(missing[i])));
           })
        .release();
  });
}

}  // namespace

// Appends the five text methods to the Scene method table.
void add_scene_text_methods(std::vector<PyMethodDef>& table) {
  table.push_back(method_def(kAddText, add_text));
  table.push_back(method_def(kMeasureText, measure_text));
  table.push_back(method_def(kFontVmetrics, font_vmetrics));
  table.push_back(method_def(kTextDecorations, text_decorations));
  table.push_back(method_def(kMissingGlyphs, missing_glyphs));
}

}  // namespace kestrine::py
