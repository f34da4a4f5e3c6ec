// Strict mode. The interface answers some mistakes with a fallback instead of an error: an
// unknown cap, join, fill rule, marker, scale or norm name takes the default, a font selector
// that names no face gives the regular body face, arrays that go together but differ in length
// are cut to the shortest, a dpi that is not a positive number takes the default, an image
// buffer of the wrong size draws nothing, and groups never ended are not drawn. A plotting layer
// may rely on each of these, so they stay the default. In strict mode each raises ValueError
// instead, naming the argument and what would have been used, so that a user's typo shows at the
// call that made it. Strict mode is process-wide: on when KESTRINE_STRICT=1 is in the environment
// as the module loads, or after set_strict(True).
#pragma once

#include "py/args.h"

#include "core/scene.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace kestrine::py {

bool strict_mode() noexcept;

// Reads KESTRINE_STRICT, once per process.
void init_strict_mode() noexcept;

// In strict mode, throws ValueError "<callee>: argument '<name>': <problem>; outside strict mode
// <fallback>" for parameter i of the call `a` reads.
void refuse_fallback(const Arguments& a, size_t i, std::string_view problem,
                     std::string_view fallback);
// The same for a problem of the call as a whole: "<callee>: <problem>; outside strict mode
// <fallback>".
void refuse_call_fallback(const Arguments& a, std::string_view problem,
                          std::string_view fallback);
// An export of `scene` while groups it began are not ended, which it does not draw.
void check_groups_ended(const Arguments& a, const core::Scene& scene);

// The names the cap, join and fill-rule parameters know; an unknown one is drawn as a butt cap,
// a round join and the nonzero rule.
void check_cap(const Arguments& a, size_t i, std::string_view given);
void check_join(const Arguments& a, size_t i, std::string_view given);
void check_fill_rule(const Arguments& a, size_t i, std::string_view given);
// Scale and norm names: "linear", "log", "logit", "symlog" and "symlog:<threshold>" with a
// positive finite threshold.
void check_scale(const Arguments& a, size_t i, std::string_view given);
// Marker codes: "o", "s", "^", "v", "D", "+" and "x".
void check_marker(const Arguments& a, size_t i, std::string_view given);
// Font selectors that name a face (see text::names_face).
void check_font(const Arguments& a, size_t i, std::string_view given);
// A dpi that is a positive finite number; `fallback` is the dpi used instead.
void check_dpi(const Arguments& a, size_t i, double dpi, double fallback);
// Lengths of arrays that go together: parameter i (of `length` items) against parameter
// `first` (of `first_length`).
void check_same_length(const Arguments& a, size_t first, size_t first_length, size_t i,
                       size_t length);

void add_strict_functions(std::vector<PyMethodDef>& table);

}  // namespace kestrine::py
