// Scene methods of math labels: add_math appends a label of plain text and "$"-delimited math
// as glyph runs and paths; measure_math and math_unknown_commands answer the questions asked
// before placing one.
#include <string>
#include <utility>
#include <vector>

#include "core/scene.h"
#include "math/layout.h"
#include "py/args.h"
#include "py/functions.h"
#include "py/guard.h"
#include "py/results.h"
#include "py/scene_object.h"
#include "py/strict.h"

namespace kestrine::py {
namespace {

constexpr Signature kAddMath = scene_method(
    "add_math($self, x, y, text, size, color=..., font=\"body\")\n--\n\n"
    "Append a label of plain text and TeX-like math between dollar signs, its left edge at x and "
    "its baseline at y, size points per em, in color (an (r, g, b, a) tuple; opaque black by "
    "default). The font selector chooses the body face and makes the math bold or italic.\n\n"
    "The label is laid out now, from the MATH table of the math font set, into glyph runs and "
    "paths. No markup is ever refused: unknown commands are drawn as their own letters (see "
    "math_unknown_commands), and text colours and colour boxes keep their own colours.");

// Lays the label out while holding the exclusive borrow and appends its nodes to the scene in the
// same call.
PyObject* add_math(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kAddMath, args, nargs, kwnames);
    ExclusiveBorrow borrow(as_scene(self));
    // Converts x, y, text, size, color and font (parameters 0 to 5) and checks the font name.
    const LabelArguments label = label_arguments(a);

    // One budget, named after the method and tied to the text, is shared by the layout and by the
    // node creation that follows.
    math::LayoutBudget budget(kAddMath.name(), label.text);
    // The math context is chosen by the font selector, and size is in points per em.
    math::Layout box =
        math::build_layout(math::math_context(label.font), label.text, label.size, budget);
    // The layout is moved into the scene with its left edge at x and its baseline at y.
    math::add_layout_nodes(borrow.scene(), std::move(box), label.x, label.y, label.color, budget);
    return none().release();
  });
}

// The (text, size, font) methods: matches the arguments of `signature`, takes the shared
// borrow for the whole call (the scene itself is not read) and returns answer(context, text,
// size, budget), a new reference, with the label's memory budget named after the method.
template <class Answer>
PyObject* label_query(const Signature& signature, PyObject* self, PyObject* const* args,
                      Py_ssize_t nargs, PyObject* kwnames, Answer&& answer) {
  // The parameters are text 0, size 1 and font 2; the font is checked before the context is looked
  // up.
  Arguments a(signature, args, nargs, kwnames);
  SharedBorrow borrow(as_scene(self));
  std::string text = a.string(0);
  float size = a.f32(1);
  std::string font = a.string(2, "body");
  check_font(a, 2, font);
  math::LayoutBudget budget(signature.name(), text);
  // answer must return a new reference or null, and its result is passed back unchanged.
  return answer(math::math_context(font), text, size, budget);
}

constexpr Signature kMeasureMath = scene_method(
    "measure_math($self, text, size, font=\"body\")\n--\n\n"
    "The (width, ascent, depth) of the label add_math would draw, in points: its advance width and "
    "its extent above and below the baseline.");

// Runs the same build_layout call as add_math, with the same context and size, but keeps only the
// box's dimensions.
PyObject* measure_math(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  return guarded([&] {
    return label_query(kMeasureMath, self, args, nargs, kwnames,
                       [](const text::MathFonts& context, const std::string& text, float size,
                          math::LayoutBudget& budget) {
                         // The layout's height fills the ascent slot of (width, ascent, depth).
                         const math::Layout box = math::build_layout(context, text, size, budget);
                         return new_tuple(new_float(box.width), new_float(box.height),
                                          new_float(box.depth))
                             .release();
                       });
  });
}

constexpr Signature kMathUnknownCommands = scene_method(
    "math_unknown_commands($self, text, size, font=\"body\")\n--\n\n"
    "The names of the commands in the label's math that are not implemented (drawn as their own "
    "letters), in order, once per occurrence, so that a caller can warn about them.");

PyObject* math_unknown_commands(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&] {
    return label_query(kMathUnknownCommands, self, args, nargs, kwnames,
                       [](const text::MathFonts& context, const std::string& text, float size,
                          math::LayoutBudget& budget) {
                         // The names come back as a Python list of strings, in order and with
                         // repeats.
                         return str_list(math::math_unknown_commands(context, text, size, budget))
                             .release();
                       });
  });
}

}  // namespace

// Appends the three math methods to the Scene method table.
void add_scene_math_methods(std::vector<PyMethodDef>& table) {
  table.push_back(method_def(kAddMath, add_math));
  table.push_back(method_def(kMeasureMath, measure_math));
  table.push_back(method_def(kMathUnknownCommands, math_unknown_commands));
}

}  // namespace kestrine::py
