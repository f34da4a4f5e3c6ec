// Simulation of colour-vision deficiency: the Machado, Oliveira and Fernandes (2009) model at
// full severity, one 3x3 matrix per kind applied to linear-light sRGB.
#pragma once

#include <string_view>

#include "color/colorspace.h"

namespace kestrine::color {

enum class CvdKind { Protanopia, Deuteranopia, Tritanopia };

// "protanopia", "deuteranopia" or "tritanopia", compared exactly. Any other name throws
// ValueError: unknown CVD kind "<name>" (the name quoted with backslash escapes).
CvdKind cvd_kind_from_name(std::string_view name);

// How a viewer with the deficiency sees the colour, as sRGB bytes.
Rgb8 simulate(const Rgb8& rgb, CvdKind kind);

}  // namespace kestrine::color
