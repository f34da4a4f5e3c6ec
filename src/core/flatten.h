// Curves as chords, for the code that measures or strokes paths as straight segments.
#pragma once

#include "core/path.h"

namespace kestrine::core {

// Whether `path` has a quadratic or cubic segment.
bool has_curves(const Path& path);

// `path` with every curve replaced by chords that stay within `tolerance` of it.
Path flattened(const Path& path, double tolerance);

}  // namespace kestrine::core
