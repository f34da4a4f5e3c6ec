// Colour-space arithmetic on one colour at a time, in double precision, all with the D65 white.
//
// The sRGB side is always a byte triple and every conversion that ends there quantizes the same
// way (encode, clip each channel to [0, 1], round half away from zero); that per-channel clip is
// the only gamut handling, so no conversion fails on a value. The constants are fixed: results
// must match byte for byte across platforms, which rules out deriving matrices at run time.
#pragma once

#include <array>
#include <cstdint>

namespace kestrine::color {

// Gamma-encoded sRGB bytes (r, g, b).
using Rgb8 = std::array<uint8_t, 3>;
// Three floats in some space: (X, Y, Z), (L, a, b), (L, C, h), (J', M', h), linear RGB...
using Triple = std::array<double, 3>;
// A 3x3 matrix by rows; multiply(m, v)[i] is row i dotted with v.
using Matrix3 = std::array<Triple, 3>;

Triple multiply(const Matrix3& m, const Triple& v);

// The sRGB transfer curve: byte to linear light (unclamped, already within [0, 1]).
double srgb_decode(uint8_t byte);
// Linear light to the encoded value; negative values stay on the linear branch and negative.
double srgb_encode(double linear);
// Encoded value to a byte: clip to [0, 1], scale by 255, round half away from zero; NaN gives 0.
uint8_t quantize(double encoded);

// Linear light per channel, each clamped to [0, 1].
Triple srgb_to_linear(const Rgb8& rgb);
Rgb8 linear_to_srgb(const Triple& linear);

// CIE 1931 XYZ with Y = 1 for white, clamped to the white point's box.
Triple srgb_to_xyz(const Rgb8& rgb);
Rgb8 xyz_to_srgb(const Triple& xyz);

// CIELAB: L* in [0, 100], a* and b* in [-128, 127].
Triple srgb_to_lab(const Rgb8& rgb);
Rgb8 lab_to_srgb(const Triple& lab);

// Oklab: L clamped to [0, 1], a and b unclamped.
Triple srgb_to_oklab(const Rgb8& rgb);
Rgb8 oklab_to_srgb(const Triple& lab);

// Oklch: (L, chroma, hue in degrees in [0, 360)).
Triple srgb_to_oklch(const Rgb8& rgb);
Rgb8 oklch_to_srgb(const Triple& lch);

// CAM16-UCS in (J', M', h) form under fixed average viewing conditions; h in degrees.
Triple srgb_to_cam16ucs(const Rgb8& rgb);
Rgb8 cam16ucs_to_srgb(const Triple& ucs);
// Euclidean distance between two (J', M', h) points, the hue taken as an angle.
double ucs_distance(const Triple& a, const Triple& b);
// ucs_distance of the two colours' CAM16-UCS forms.
double cam16ucs_distance(const Rgb8& a, const Rgb8& b);

}  // namespace kestrine::color
