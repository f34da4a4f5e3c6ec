// Path data text of the SVG writer.
#pragma once

#include <string>

#include "core/path.h"

namespace kestrine::svg {

// `elements` as SVG path data in their own coordinates: each element is its letter (M, L, Q, C,
// Z) followed by its coordinates in three decimals, separated by single spaces ("M1.000 2.000
// L3.000 4.000 Z"); an empty path gives an empty text.
std::string path_data(const core::Path& elements);

}  // namespace kestrine::svg
