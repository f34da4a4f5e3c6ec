/*
 * Holds one process-wide strict flag and the checks that turn the interface's silent fallbacks
 * into ValueError while it is on. Each check_* first tests its value and returns if it is
 * acceptable. Otherwise it builds a problem text and a fallback text and passes them to
 * refuse_fallback, which prefixes the parameter's name. That goes on to refuse_call_fallback, the
 * one place that reads the flag (check_scale also reads it early), so outside strict mode every
 * check returns with no effect. The flag is set by init_strict_mode from the environment or by
 * set_strict from Python.
 */
#include "py/strict.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/marker.h"
#include "core/path.h"
#include "core/scale.h"
#include "core/scene.h"
#include "py/functions.h"
#include "py/guard.h"
#include "py/results.h"
#include "text/selector.h"
#include "util/errors.h"
#include "util/number_format.h"

namespace kestrine::py {
namespace {

constexpr const char* kStrictVariable = "KESTRINE_STRICT";

// Read with relaxed order in strict_mode because it orders no other data; it only decides whether
// to throw.
std::atomic<bool> strict{false};

std::string quoted(std::string_view text) {
  std::string out = "'";
  out += text;
  out += '\'';
  return out;
}

// "'a', 'b' or 'c'".
std::string listed(std::initializer_list<std::string_view> names) {
  std::string text;
  size_t k = 0;
  for (std::string_view name : names) {
    // For three names, k = 1 adds ", " and k = 2 (k + 1 == 3) adds " or ". One name gets no
    // separator, and an empty list gives "".
    if (k > 0) text += k + 1 == names.size() ? " or " : ", ";
    text += quoted(name);
    ++k;
  }
  return text;
}

void check_known(const Arguments& a, size_t i, std::string_view given, bool known,
                 std::string_view kind, std::initializer_list<std::string_view> names,
                 std::string_view fallback) {
  // A known name costs nothing; only an unknown one builds the text "'given' is not a <kind> name
  // (<listed names>)".
  if (known) return;
  refuse_fallback(a, i,
                  quoted(given) + " is not a " + std::string(kind) + " name (" + listed(names) +
                      ")",
                  fallback);
}

constexpr Signature kSetStrict{
    "set_strict(enabled)\n--\n\n"
    "Turn strict mode on or off for the process. In strict mode the fallbacks the interface "
    "otherwise takes silently (unknown cap, join, fill rule, marker, scale and norm names, a font "
    "selector that names no face, arrays that go together cut to the shortest, a dpi that is not a "
    "positive number, an image buffer of the wrong size, groups never ended) raise ValueError "
    "naming the argument and what would have been used. KESTRINE_STRICT=1 in the environment turns "
    "it on as the module loads."};

PyObject* set_strict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kSetStrict, args, nargs, kwnames);
    strict.store(a.boolean(0));
    return none().release();
  });
}

constexpr Signature kGetStrict{"get_strict()\n--\n\nWhether strict mode is on."};

PyObject* get_strict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    Arguments a(kGetStrict, args, nargs, kwnames);
    return new_bool(strict.load()).release();
  });
}

}  // namespace

bool strict_mode() noexcept { return strict.load(std::memory_order_relaxed); }

void init_strict_mode() noexcept {
  static std::once_flag read_once;
  // call_once keeps a repeated init from rereading the environment and undoing a later
  // set_strict(False).
  std::call_once(read_once, [] {
    const char* text = std::getenv(kStrictVariable);
    // Only exactly "1" turns strict mode on; any other value leaves the flag as it is rather than
    // clearing it.
    if (text != nullptr && std::string_view(text) == "1") strict.store(true);
  });
}

void refuse_fallback(const Arguments& a, size_t i, std::string_view problem,
                     std::string_view fallback) {
  refuse_call_fallback(a, "argument '" + std::string(a.signature().parameter(i)) + "': " +
                              std::string(problem),
                       fallback);
}

void refuse_call_fallback(const Arguments& a, std::string_view problem,
                          std::string_view fallback) {
  // Outside strict mode the caller goes on and takes its fallback.
  if (!strict_mode()) return;
  // For example "f: argument 'cap': 'x' is not a cap name (...); outside strict mode it is drawn
  // as 'butt'".
  throw ValueError(std::string(a.signature().callee()) + ": " + std::string(problem) +
                   "; outside strict mode " + std::string(fallback));
}

void check_groups_ended(const Arguments& a, const core::Scene& scene) {
  const size_t open = scene.open_groups().size();
  if (open == 0) return;
  // With 2 open groups the problem reads "2 groups begun are not ended" and the fallback "they are
  // not drawn".
  refuse_call_fallback(a,
                       std::to_string(open) + (open == 1 ? " group begun is" : " groups begun are") +
                           " not ended",
                       open == 1 ? "it is not drawn" : "they are not drawn");
}

void check_cap(const Arguments& a, size_t i, std::string_view given) {
  check_known(a, i, given, core::find_cap(given).has_value(), "cap",
              {"butt", "round", "square"}, "it is drawn as 'butt'");
}

void check_join(const Arguments& a, size_t i, std::string_view given) {
  check_known(a, i, given, core::find_join(given).has_value(), "join",
              {"miter", "round", "bevel"}, "it is drawn as 'round'");
}

void check_fill_rule(const Arguments& a, size_t i, std::string_view given) {
  check_known(a, i, given, core::names_fill_rule(given), "fill rule", {"nonzero", "evenodd"},
              "it is filled as 'nonzero'");
}

void check_scale(const Arguments& a, size_t i, std::string_view given) {
  // Every data call passes two scales: the fallback's text is made only for a name it refuses.
  if (!strict_mode() || core::ScaleFn::names_scale(given)) return;
  // Parsing the refused name gives the scale actually used, so for a symlog form the message
  // reports the threshold parse settles on.
  const core::ScaleFn used = core::ScaleFn::parse(given);
  const std::string fallback =
      used.kind == core::ScaleKind::Symlog
          ? "it is 'symlog' with threshold " + shortest_decimal(used.threshold)
          : "it is 'linear'";
  check_known(a, i, given, false, "scale",
              {"linear", "log", "logit", "symlog", "symlog:<positive threshold>"}, fallback);
}

void check_marker(const Arguments& a, size_t i, std::string_view given) {
  check_known(a, i, given, core::names_marker(given), "marker",
              {"o", "s", "^", "v", "D", "+", "x"}, "it is drawn as 'o'");
}

void check_font(const Arguments& a, size_t i, std::string_view given) {
  if (text::names_face(given)) return;
  refuse_fallback(a, i,
                  quoted(given) + " names no face ('body' or 'math', or a body selector made "
                                  "of 'body', 'bold', 'italic' and 'oblique')",
                  "it is the regular body face");
}

void check_dpi(const Arguments& a, size_t i, double dpi, double fallback) {
  // NaN and infinities fail isfinite, and zero and negatives fail the sign test; all of these are
  // refused.
  if (std::isfinite(dpi) && dpi > 0) return;
  refuse_fallback(a, i, shortest_decimal(dpi) + " is not a positive number",
                  "it is " + shortest_decimal(fallback));
}

void check_same_length(const Arguments& a, size_t first, size_t first_length, size_t i,
                       size_t length) {
  if (length == first_length) return;
  // With lengths 5 for `first` and 3 for i, this reads "holds 3 items, but '<first>' holds 5;
  // outside strict mode both are cut to the first 3".
  refuse_fallback(a, i,
                  "holds " + std::to_string(length) + " items, but '" +
                      std::string(a.signature().parameter(first)) + "' holds " +
                      std::to_string(first_length),
                  "both are cut to the first " + std::to_string(std::min(length, first_length)));
}

void add_strict_functions(std::vector<PyMethodDef>& table) {
  // Adds both Python functions to the module's method table; nothing else in this file is exposed
  // to Python.
  table.push_back(method_def(kSetStrict, set_strict));
  table.push_back(method_def(kGetStrict, get_strict));
}

}  // namespace kestrine::py
