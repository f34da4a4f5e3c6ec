/*
 * Converts one sRGB byte triple at a time to and from linear light, XYZ, CIELAB, Oklab, Oklch and
 * CAM16-UCS. Every forward conversion starts from `decode` and clamps only in its target space.
 * Every inverse path ends in `encode_and_quantize`, directly or through `xyz_to_srgb`, so
 * out-of-range values are clipped only at the byte step. The CAM16 quantities derived from the
 * fixed viewing conditions are built once on first use and shared read-only by both CAM16
 * directions and the distance functions.
 */
#include "color/colorspace.h"

#include <cfloat>
#include <cmath>
#include <numbers>

namespace kestrine::color {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegreesPerRadian = 180.0 / kPi;
constexpr double kRadiansPerDegree = kPi / 180.0;

// ---- sRGB transfer curve (IEC 61966-2-1) ----
constexpr double kDecodeKnee = 0.04045;
// The encode knee is the decode knee divided by the linear slope (0.04045 / 12.92 ≈ 0.0031308), so
// the two piecewise curves switch branches at matching points.
constexpr double kEncodeKnee = 0.0031308;
constexpr double kLinearSlope = 12.92;
constexpr double kGamma = 2.4;
constexpr double kOffset = 0.055;

// ---- Linear sRGB <-> XYZ, D65, white Y = 1 ----
constexpr Matrix3 kLinearToXyz{{{0.4124564, 0.3575761, 0.1804375},
                                {0.2126729, 0.7151522, 0.072175},
                                {0.0193339, 0.119192, 0.9503041}}};
constexpr Matrix3 kXyzToLinear{{{3.2404542, -1.5371385, -0.4985314},
                                {-0.969266, 1.8760108, 0.041556},
                                {0.0556434, -0.2040259, 1.0572252}}};
// Y is normalized to 1, so Lab divides only X and Z by the white, and `srgb_to_xyz` uses these
// values as its upper clamp bounds.
constexpr Triple kWhite{0.95047, 1.0, 1.08883};

// ---- CIELAB, with the exact rational constants of CIE 15 ----
constexpr double kLabEpsilon = 216.0 / 24389.0;
constexpr double kLabKappaSlope = 7.787037037037037;  // 24389 / 27 / 116
constexpr double kLabOffset = 16.0 / 116.0;
constexpr double kLabDelta = 6.0 / 29.0;
constexpr double kLabInverseSlope = 108.0 / 841.0;
constexpr double kLabAbMin = -128.0;
constexpr double kLabAbMax = 127.0;

// ---- Oklab, starting from linear sRGB (Ottosson's published matrices) ----
constexpr Matrix3 kLinearToLms{{{0.4122214708, 0.5363325363, 0.0514459929},
                                {0.2119034982, 0.6806995451, 0.1073969566},
                                {0.0883024619, 0.2817188376, 0.6299787005}}};
constexpr Matrix3 kLmsToOklab{{{0.2104542553, 0.7936177850, -0.0040720468},
                               {1.9779984951, -2.4285922050, 0.4505937099},
                               {0.0259040371, 0.7827717662, -0.8086757660}}};
constexpr Matrix3 kOklabToLms{{{1.0, 0.3963377774, 0.2158037573},
                               {1.0, -0.1055613458, -0.0638541728},
                               {1.0, -0.0894841775, -1.2914855480}}};
constexpr Matrix3 kLmsToLinear{{{4.0767416621, -3.3077115913, 0.2309699292},
                                {-1.2684380046, 2.6097574011, -0.3413193965},
                                {-0.0041960863, -0.7034186147, 1.7076147010}}};

// Both comparisons are false for NaN, so NaN is returned as it came instead of being pinned to a
// bound: (NaN, 0, 1) gives NaN, (1.2, 0, 1) gives 1.
double clamp_keep_nan(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// No clamp here; callers that need a range clamp after their own matrix step.
Triple decode(const Rgb8& rgb) {
  return {srgb_decode(rgb[0]), srgb_decode(rgb[1]), srgb_decode(rgb[2])};
}

// The single exit to bytes: an out-of-gamut channel is encoded unclipped and then clipped by
// `quantize`. For example, linear -0.1 encodes to -1.292 and becomes byte 0.
Rgb8 encode_and_quantize(const Triple& linear) {
  return {quantize(srgb_encode(linear[0])), quantize(srgb_encode(linear[1])),
          quantize(srgb_encode(linear[2]))};
}

// The hue of (a, b) in degrees in [0, 360). The atan2 is taken on the negated pair and shifted
// by pi so that the result starts in [0, 2 pi]; the reduction then removes 360 itself and
// subnormal remainders. The neutral axis has hue 0.
double hue_degrees(double a, double b) {
  if (a == 0 && b == 0) return 0;
  double hue = (std::atan2(-b, -a) + kPi) * kDegreesPerRadian;
  hue -= 360.0 * std::floor(hue / 360.0);
  if (hue >= 360.0 || (hue > 0 && hue < DBL_MIN)) return 0;
  return hue;
}

// The branches meet at kLabEpsilon (216/24389 ≈ 0.008856), where both the cube root and the line
// give 6/29 ≈ 0.2069, so `lab_f` is continuous.
double lab_f(double t) { return t > kLabEpsilon ? std::cbrt(t) : kLabKappaSlope * t + kLabOffset; }

// Inverse of `lab_f`: kLabDelta is `lab_f(kLabEpsilon)`, so each branch undoes the matching
// branch, and 108/841 is the reciprocal of kLabKappaSlope.
double lab_finv(double t) { return t > kLabDelta ? t * t * t : (t - kLabOffset) * kLabInverseSlope; }

// Oklab of linear light, unclamped.
Triple linear_to_oklab(const Triple& linear) {
  Triple lms = multiply(kLinearToLms, linear);
  // `cbrt` keeps the sign of a negative LMS value, so out-of-range input still maps through.
  for (double& c : lms) c = std::cbrt(c);
  return multiply(kLmsToOklab, lms);
}

// ---- CAM16 under the fixed viewing conditions ----
//
// The model's post-adaptation compression is used without its +0.1 offset; the offset's
// contributions are folded into the 0.305 terms below, so the achromatic response needs no
// "- 0.305" and zero input gives exactly zero. The viewing conditions never change, so their
// derived values are computed once.
constexpr double kAdaptingLuminance = 40.0;  // LA, cd/m2
constexpr double kBackgroundY = 20.0;        // Yb, relative to Yw = 100
constexpr double kWhiteY = 100.0;
constexpr double kSurroundF = 1.0;   // average surround
constexpr double kSurroundC = 0.69;
constexpr double kSurroundNc = 1.0;
constexpr Matrix3 kM16{{{0.401288, 0.650173, -0.051461},
                        {-0.250268, 1.204414, 0.045854},
                        {-0.002079, 0.048952, 0.953127}}};
constexpr Matrix3 kM16Inverse{{{1.86206786, -1.01125463, 0.14918677},
                               {0.38752654, 0.62144744, -0.00897398},
                               {-0.0158415, -0.03412294, 1.04996444}}};
// The D65 white (95.047, 100, 108.883) in M16 space.
constexpr Triple kWhiteM16{97.555292473, 101.646898486, 108.476924428};
constexpr double kCompressionExponent = 0.42;
constexpr double kCompressionHalf = 27.13;
constexpr double kCompressionMax = 400.0;
constexpr double kEccentricityScale = 50000.0 / 13.0;
constexpr double kChromaOffset = 0.305;
// CAM16-UCS (Li et al. 2017): J' = 1.7 J / (1 + 0.007 J), M' = ln(1 + 0.0228 M) / 0.0228.
constexpr double kUcsC1 = 0.007;
constexpr double kUcsC2 = 0.0228;
constexpr double kUcsJScale = 1.7;
constexpr double kUcsJMax = 100.0;

struct ViewingConditions {
  Triple d_rgb;   // degree-of-adaptation factors per M16 channel
  double fl;      // luminance-level adaptation factor
  double fl_4th;  // FL^0.25
  double n;
  double nbb;  // = Ncb
  double cz;   // c * z, the lightness exponent
  double aw;   // achromatic response of white
  double chroma_gain;          // (1.64 - 0.29^n)^0.73
  double chroma_gain_inverse;  // (1.64 - 0.29^n)^-0.73
};

// Sign-preserving compression whose magnitude rises toward kCompressionMax as |x| grows; x = 0
// gives p = 0 and exactly 0.
double compress(double x, double fl) {
  double p = std::pow(fl * std::fabs(x) / 100.0, kCompressionExponent);
  return std::copysign(kCompressionMax * p / (p + kCompressionHalf), x);
}

// Inverse of `compress`, defined for |r| below kCompressionMax, the range that `compress`
// produces.
double uncompress(double r, double fl) {
  double magnitude = std::fabs(r);
  double base = kCompressionHalf * magnitude / (kCompressionMax - magnitude);
  return std::copysign(100.0 / fl * std::pow(base, 1.0 / kCompressionExponent), r);
}

double achromatic(const Triple& ra, double nbb) { return (2 * ra[0] + ra[1] + 0.05 * ra[2]) * nbb; }

ViewingConditions make_viewing_conditions() {
  ViewingConditions vc;
  // With LA = 40, exp(-82/92) ≈ 0.410, so D ≈ 1 - 0.410/3.6 ≈ 0.886.
  double d = kSurroundF * (1.0 - (1.0 / 3.6) * std::exp((-kAdaptingLuminance - 42.0) / 92.0));
  d = clamp_keep_nan(d, 0.0, 1.0);
  for (int i = 0; i < 3; ++i) vc.d_rgb[i] = d * kWhiteY / kWhiteM16[i] + 1.0 - d;
  double k = 1.0 / (5.0 * kAdaptingLuminance + 1.0);
  double k4 = k * k * k * k;
  double la5 = 5.0 * kAdaptingLuminance;
  // With k = 1/201, k^4 is about 6e-10, so FL is almost 0.1 * cbrt(200) ≈ 0.585.
  vc.fl = 0.2 * k4 * la5 + 0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(la5);
  vc.fl_4th = std::pow(vc.fl, 0.25);
  vc.n = kBackgroundY / kWhiteY;
  // With n = 0.2 this gives z ≈ 1.927, Nbb ≈ 1.000 and cz ≈ 1.330.
  double z = 1.48 + std::sqrt(vc.n);
  vc.nbb = 0.725 * std::pow(vc.n, -0.2);
  vc.cz = kSurroundC * z;
  Triple white_ra;
  for (int i = 0; i < 3; ++i) white_ra[i] = compress(kWhiteM16[i] * vc.d_rgb[i], vc.fl);
  // Aw is the achromatic response of the adapted white, so white comes out with J = 100.
  vc.aw = achromatic(white_ra, vc.nbb);
  vc.chroma_gain = std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  vc.chroma_gain_inverse = std::pow(1.64 - std::pow(0.29, vc.n), -0.73);
  return vc;
}

const ViewingConditions& viewing_conditions() {
  // The language initializes a function-local static once, even with concurrent first calls.
  static const ViewingConditions conditions = make_viewing_conditions();
  return conditions;
}

// Lies in [0.7, 1.2] and is never zero, so the denominators that contain it stay positive.
double eccentricity(double h_radians) { return (std::cos(h_radians + 2.0) + 3.8) / 4.0; }

}  // namespace

Triple multiply(const Matrix3& m, const Triple& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

double srgb_decode(uint8_t byte) {
  double c = byte / 255.0;
  // For example, byte 10 gives c ≈ 0.0392, which is on the linear branch and decodes to ≈ 0.00304.
  return c <= kDecodeKnee ? c / kLinearSlope : std::pow((c + kOffset) / (1.0 + kOffset), kGamma);
}

double srgb_encode(double linear) {
  // No clamp: values above 1 encode above 1 and are clipped later by `quantize`.
  if (linear <= kEncodeKnee) return kLinearSlope * linear;
  return (1.0 + kOffset) * std::pow(linear, 1.0 / kGamma) - kOffset;
}

uint8_t quantize(double encoded) {
  if (!(encoded > 0)) return 0;  // also NaN
  if (encoded >= 1) return 255;
  // `std::round` rounds halves away from zero: encoded 0.5 gives 127.5, which becomes 128.
  return static_cast<uint8_t>(std::round(255.0 * encoded));
}

Triple srgb_to_linear(const Rgb8& rgb) {
  Triple linear = decode(rgb);
  for (double& c : linear) c = clamp_keep_nan(c, 0.0, 1.0);
  return linear;
}

Rgb8 linear_to_srgb(const Triple& linear) { return encode_and_quantize(linear); }

Triple srgb_to_xyz(const Rgb8& rgb) {
  Triple xyz = multiply(kLinearToXyz, decode(rgb));
  // Rounding in the matrix puts white's Y at 1.0000001; the clamp brings it back to 1.
  for (int i = 0; i < 3; ++i) xyz[i] = clamp_keep_nan(xyz[i], 0.0, kWhite[i]);
  return xyz;
}

Rgb8 xyz_to_srgb(const Triple& xyz) { return encode_and_quantize(multiply(kXyzToLinear, xyz)); }

Triple srgb_to_lab(const Rgb8& rgb) {
  // Uses the unclamped XYZ rather than `srgb_to_xyz`. The L clamp pins white's slightly-over-100
  // lightness back to 100.
  Triple xyz = multiply(kLinearToXyz, decode(rgb));
  double fx = lab_f(xyz[0] / kWhite[0]);
  double fy = lab_f(xyz[1]);
  double fz = lab_f(xyz[2] / kWhite[2]);
  return {clamp_keep_nan(116.0 * fy - 16.0, 0.0, 100.0),
          clamp_keep_nan(500.0 * (fx - fy), kLabAbMin, kLabAbMax),
          clamp_keep_nan(200.0 * (fy - fz), kLabAbMin, kLabAbMax)};
}

Rgb8 lab_to_srgb(const Triple& lab) {
  double fy = (lab[0] + 16.0) / 116.0;
  double fx = fy + 0.002 * lab[1];
  double fz = fy - 0.005 * lab[2];
  // No clamp on this XYZ; `xyz_to_srgb` and `quantize` clip the bytes.
  Triple xyz{kWhite[0] * lab_finv(fx), lab_finv(fy), kWhite[2] * lab_finv(fz)};
  return xyz_to_srgb(xyz);
}

Triple srgb_to_oklab(const Rgb8& rgb) {
  Triple lab = linear_to_oklab(decode(rgb));
  lab[0] = clamp_keep_nan(lab[0], 0.0, 1.0);
  return lab;
}

Rgb8 oklab_to_srgb(const Triple& lab) {
  Triple lms = multiply(kOklabToLms, lab);
  // Cubing undoes the `cbrt` of the forward path and keeps signs.
  for (double& c : lms) c = c * c * c;
  return encode_and_quantize(multiply(kLmsToLinear, lms));
}

Triple srgb_to_oklch(const Rgb8& rgb) {
  Triple lab = srgb_to_oklab(rgb);
  return {lab[0], std::hypot(lab[1], lab[2]), hue_degrees(lab[1], lab[2])};
}

Rgb8 oklch_to_srgb(const Triple& lch) {
  double chroma = lch[1] > 0 ? lch[1] : 0.0;  // negative and NaN chroma mean neutral
  // The hue is not reduced first, because cos and sin accept any angle in degrees.
  double h = lch[2] * kRadiansPerDegree;
  return oklab_to_srgb({lch[0], chroma * std::cos(h), chroma * std::sin(h)});
}

Triple srgb_to_cam16ucs(const Rgb8& rgb) {
  const ViewingConditions& vc = viewing_conditions();
  Triple xyz = srgb_to_xyz(rgb);
  // CAM16 works on the scale where white has Y = 100.
  for (double& c : xyz) c *= 100.0;
  Triple m16 = multiply(kM16, xyz);
  Triple ra;
  for (int i = 0; i < 3; ++i) ra[i] = compress(m16[i] * vc.d_rgb[i], vc.fl);

  // Opponent components a and b are taken from the compressed responses.
  double a = ra[0] - 12.0 * ra[1] / 11.0 + ra[2] / 11.0;
  double b = (ra[0] + ra[1] - 2.0 * ra[2]) / 9.0;
  double h = std::atan2(b, a);
  double j = 100.0 * std::pow(achromatic(ra, vc.nbb) / vc.aw, vc.cz);
  // For black every ra is 0, so the denominator is just kChromaOffset and t is 0 instead of a
  // division by zero.
  double t = std::pow(kEccentricityScale * kSurroundNc * vc.nbb * eccentricity(h) *
                          std::sqrt(a * a + b * b) /
                          (ra[0] + ra[1] + 1.05 * ra[2] + kChromaOffset),
                      0.9);
  double c = t * std::sqrt(j / 100.0) * vc.chroma_gain;
  double m = c * vc.fl_4th;

  // J = 100 maps to 1.7 * 100 / 1.7 = 100, so the upper clamp matches white.
  double j_ucs = clamp_keep_nan(kUcsJScale * j / (1.0 + kUcsC1 * j), 0.0, kUcsJMax);
  double m_ucs = std::log(1.0 + kUcsC2 * m) / kUcsC2;
  // Also maps NaN to 0.
  if (!(m_ucs > 0)) m_ucs = 0;
  return {j_ucs, m_ucs, hue_degrees(a, b)};
}

Rgb8 cam16ucs_to_srgb(const Triple& ucs) {
  const ViewingConditions& vc = viewing_conditions();
  // Solves J' = 1.7 J / (1 + 0.007 J) for J. A J' above 1.7/0.007 gives a negative quotient, which
  // the next line turns into black.
  double j = ucs[0] / (kUcsJScale - kUcsC1 * ucs[0]);
  if (!(j > 0)) j = 0;
  double m = (std::exp(kUcsC2 * ucs[1]) - 1.0) / kUcsC2;
  if (!(m > 0)) m = 0;
  // Zero lightness is black whatever the colourfulness; it would otherwise divide by zero.
  if (j == 0) return xyz_to_srgb({0.0, 0.0, 0.0});

  // Wraps the hue into (-180, 180]: 190 gives ceil(370/360 - 1) = 1 and becomes -170, while 180
  // stays 180.
  double h = (ucs[2] - 360.0 * std::ceil((180.0 + ucs[2]) / 360.0 - 1.0)) * kRadiansPerDegree;
  double c = m / vc.fl_4th;
  double alpha = c / std::sqrt(j / 100.0);
  double t = std::pow(alpha * vc.chroma_gain_inverse, 1.0 / 0.9);
  // p2 is A / Nbb, recovered from J through Aw; the 0.305 offset enters only in gamma below.
  double p2 = vc.aw * std::pow(j / 100.0, 1.0 / vc.cz) / vc.nbb;
  double cos_h = std::cos(h);
  double sin_h = std::sin(h);
  // Multiplying t through keeps M' = 0 (t = 0) finite: gamma is then 0 and the colour neutral.
  double gamma = 23.0 * (p2 + kChromaOffset) * t /
                 (23.0 * kEccentricityScale * kSurroundNc * vc.nbb * eccentricity(h) +
                  t * (11.0 * cos_h + 108.0 * sin_h));
  double a = gamma * cos_h;
  double b = gamma * sin_h;
  // Recovers the three compressed responses from p2, a and b by the model's fixed linear
  // combination.
  Triple ra{(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
            (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
            (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
  Triple adapted;
  // Undoes the compression, then the per-channel adaptation factors.
  for (int i = 0; i < 3; ++i) adapted[i] = uncompress(ra[i], vc.fl) / vc.d_rgb[i];
  Triple xyz = multiply(kM16Inverse, adapted);
  // Returns to the Y = 1 scale that `xyz_to_srgb` expects.
  for (double& v : xyz) v /= 100.0;
  return xyz_to_srgb(xyz);
}

double ucs_distance(const Triple& p, const Triple& q) {
  double hp = p[2] * kRadiansPerDegree;
  double hq = q[2] * kRadiansPerDegree;
  double dj = p[0] - q[0];
  // Each (M', h) pair is turned into Cartesian form first, so hues 359 and 1 with equal M' lie
  // close together, and with M' = 0 the hue has no effect.
  double da = p[1] * std::cos(hp) - q[1] * std::cos(hq);
  double db = p[1] * std::sin(hp) - q[1] * std::sin(hq);
  return std::sqrt(dj * dj + da * da + db * db);
}

double cam16ucs_distance(const Rgb8& a, const Rgb8& b) {
  return ucs_distance(srgb_to_cam16ucs(a), srgb_to_cam16ucs(b));
}

}  // namespace kestrine::color
