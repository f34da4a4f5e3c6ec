"""Independent NumPy implementations of the colour formulas, for checking the module.

Written from the published models in their textbook forms (CAM16 with the +0.1 compression
offset and the -0.305 achromatic term, the CIELAB kappa/epsilon constants) rather than in the
module's arrangement, so a shared slip would have to be made twice in different shapes.
Every function takes arrays of shape (n, 3).
"""
import numpy as np

SRGB_TO_XYZ = np.array([[0.4124564, 0.3575761, 0.1804375],
                        [0.2126729, 0.7151522, 0.072175],
                        [0.0193339, 0.119192, 0.9503041]])
XYZ_TO_SRGB = np.array([[3.2404542, -1.5371385, -0.4985314],
                        [-0.969266, 1.8760108, 0.041556],
                        [0.0556434, -0.2040259, 1.0572252]])
WHITE = np.array([0.95047, 1.0, 1.08883])

OKLAB_M1 = np.array([[0.4122214708, 0.5363325363, 0.0514459929],
                     [0.2119034982, 0.6806995451, 0.1073969566],
                     [0.0883024619, 0.2817188376, 0.6299787005]])
OKLAB_M2 = np.array([[0.2104542553, 0.7936177850, -0.0040720468],
                     [1.9779984951, -2.4285922050, 0.4505937099],
                     [0.0259040371, 0.7827717662, -0.8086757660]])
OKLAB_M2_INV = np.array([[1.0, 0.3963377774, 0.2158037573],
                         [1.0, -0.1055613458, -0.0638541728],
                         [1.0, -0.0894841775, -1.2914855480]])
OKLAB_M1_INV = np.array([[4.0767416621, -3.3077115913, 0.2309699292],
                         [-1.2684380046, 2.6097574011, -0.3413193965],
                         [-0.0041960863, -0.7034186147, 1.7076147010]])

CVD = {
    "protanopia": np.array([[0.152286, 1.052583, -0.204868],
                            [0.114503, 0.786281, 0.099216],
                            [-0.003882, -0.048116, 1.051998]]),
    "deuteranopia": np.array([[0.367322, 0.860646, -0.227968],
                              [0.280085, 0.672501, 0.047413],
                              [-0.01182, 0.04294, 0.968881]]),
    "tritanopia": np.array([[1.255528, -0.076749, -0.178779],
                            [-0.078411, 0.930809, 0.147602],
                            [0.004733, 0.691367, 0.3039]]),
}


def decode(rgb):
    c = np.asarray(rgb, dtype=np.float64) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def encode(linear):
    v = np.asarray(linear, dtype=np.float64)
    with np.errstate(invalid="ignore"):
        return np.where(v <= 0.0031308, 12.92 * v, 1.055 * np.abs(v) ** (1 / 2.4) - 0.055)


def quantize(encoded):
    """Clip to [0, 1], scale by 255, round half away from zero; NaN gives 0."""
    e = np.nan_to_num(np.asarray(encoded, dtype=np.float64), nan=0.0)
    y = 255.0 * np.clip(e, 0.0, 1.0)
    whole = np.trunc(y)
    return (whole + (y - whole >= 0.5)).astype(np.int64)


def linear_to_bytes(linear):
    return quantize(encode(linear))


def xyz(rgb):
    return decode(rgb) @ SRGB_TO_XYZ.T


def lab(rgb):
    eps, kappa = 216 / 24389, 24389 / 27
    t = xyz(rgb) / WHITE
    f = np.where(t > eps, np.cbrt(t), (kappa * t + 16) / 116)
    return np.stack([np.clip(116 * f[:, 1] - 16, 0, 100),
                     np.clip(500 * (f[:, 0] - f[:, 1]), -128, 127),
                     np.clip(200 * (f[:, 1] - f[:, 2]), -128, 127)], axis=1)


def lab_to_bytes(lab_values):
    lab_values = np.asarray(lab_values, dtype=np.float64)
    fy = (lab_values[:, 0] + 16) / 116
    f = np.stack([fy + lab_values[:, 1] / 500, fy, fy - lab_values[:, 2] / 200], axis=1)
    delta = 6 / 29
    t = np.where(f > delta, f ** 3, 3 * delta ** 2 * (f - 4 / 29))
    return linear_to_bytes((t * WHITE) @ XYZ_TO_SRGB.T)


def oklab(rgb):
    lms = np.cbrt(decode(rgb) @ OKLAB_M1.T)
    out = lms @ OKLAB_M2.T
    out[:, 0] = np.clip(out[:, 0], 0, 1)
    return out


def oklab_to_bytes(values):
    lms = (np.asarray(values, dtype=np.float64) @ OKLAB_M2_INV.T) ** 3
    return linear_to_bytes(lms @ OKLAB_M1_INV.T)


def hue_degrees(a, b):
    return np.where((a == 0) & (b == 0), 0.0, np.mod(np.degrees(np.arctan2(b, a)), 360.0))


def oklch(rgb):
    lab_values = oklab(rgb)
    a, b = lab_values[:, 1], lab_values[:, 2]
    return np.stack([lab_values[:, 0], np.hypot(a, b), hue_degrees(a, b)], axis=1)


def simulate(rgb, kind):
    linear = np.clip(decode(rgb), 0, 1)
    return linear_to_bytes(linear @ CVD[kind].T)


class Cam16:
    """CAM16 (Li et al. 2017) with D65, LA = 40, Yb = 20, average surround, D from the model."""

    M16 = np.array([[0.401288, 0.650173, -0.051461],
                    [-0.250268, 1.204414, 0.045854],
                    [-0.002079, 0.048952, 0.953127]])
    M16_INV = np.array([[1.86206786, -1.01125463, 0.14918677],
                        [0.38752654, 0.62144744, -0.00897398],
                        [-0.0158415, -0.03412294, 1.04996444]])
    WHITE_100 = np.array([95.047, 100.0, 108.883])
    LA, YB = 40.0, 20.0
    F, C, NC = 1.0, 0.69, 1.0

    def __init__(self):
        self.d = np.clip(self.F * (1 - (1 / 3.6) * np.exp((-self.LA - 42) / 92)), 0, 1)
        rgb_w = self.M16 @ self.WHITE_100
        self.d_rgb = self.d * self.WHITE_100[1] / rgb_w + 1 - self.d
        k = 1 / (5 * self.LA + 1)
        self.fl = 0.2 * k ** 4 * (5 * self.LA) + 0.1 * (1 - k ** 4) ** 2 * (5 * self.LA) ** (1 / 3)
        self.n = self.YB / self.WHITE_100[1]
        self.z = 1.48 + np.sqrt(self.n)
        self.nbb = 0.725 * self.n ** -0.2
        self.aw = self.achromatic(self.compress(rgb_w * self.d_rgb))

    def compress(self, x):
        p = (self.fl * np.abs(x) / 100) ** 0.42
        return np.sign(x) * 400 * p / (p + 27.13) + 0.1

    def uncompress(self, r):
        r = r - 0.1
        return np.sign(r) * 100 / self.fl * (27.13 * np.abs(r) / (400 - np.abs(r))) ** (1 / 0.42)

    def achromatic(self, ra):
        ra = np.atleast_2d(ra)
        return (2 * ra[:, 0] + ra[:, 1] + ra[:, 2] / 20 - 0.305) * self.nbb

    def ucs(self, rgb):
        x = np.clip(xyz(rgb), 0, WHITE) * 100
        ra = self.compress((x @ self.M16.T) * self.d_rgb)
        a = ra[:, 0] - 12 * ra[:, 1] / 11 + ra[:, 2] / 11
        b = (ra[:, 0] + ra[:, 1] - 2 * ra[:, 2]) / 9
        h = np.arctan2(b, a)
        j = 100 * (self.achromatic(ra) / self.aw) ** (self.C * self.z)
        et = (np.cos(h + 2) + 3.8) / 4
        t = (50000 / 13 * self.NC * self.nbb * et * np.hypot(a, b)
             / (ra[:, 0] + ra[:, 1] + 21 / 20 * ra[:, 2])) ** 0.9
        m = t * np.sqrt(j / 100) * (1.64 - 0.29 ** self.n) ** 0.73 * self.fl ** 0.25
        j_ucs = np.clip(1.7 * j / (1 + 0.007 * j), 0, 100)
        m_ucs = np.maximum(np.log1p(0.0228 * m) / 0.0228, 0)
        return np.stack([j_ucs, m_ucs, hue_degrees(a, b)], axis=1)

    def ucs_to_bytes(self, ucs):
        ucs = np.asarray(ucs, dtype=np.float64)
        j = np.maximum(ucs[:, 0] / (1.7 - 0.007 * ucs[:, 0]), 0)
        m = np.maximum(np.expm1(0.0228 * ucs[:, 1]) / 0.0228, 0)
        h = np.radians(ucs[:, 2])
        with np.errstate(divide="ignore", invalid="ignore"):
            t = (m / self.fl ** 0.25 / np.sqrt(j / 100) / (1.64 - 0.29 ** self.n) ** 0.73) ** (1 / 0.9)
            et = (np.cos(h + 2) + 3.8) / 4
            # CIE 159 inverse: solve for a and b through the larger of sin h and cos h.
            p1 = 50000 / 13 * self.NC * self.nbb * et / t
            p2 = self.aw * (j / 100) ** (1 / (self.C * self.z)) / self.nbb + 0.305
            p3 = 21 / 20
            sin_h, cos_h = np.sin(h), np.cos(h)
            numerator = p2 * (2 + p3) * (460 / 1403)
            use_sin = np.abs(sin_h) >= np.abs(cos_h)
            b_sin = numerator / (p1 / sin_h + (2 + p3) * (220 / 1403) * (cos_h / sin_h)
                                 - 27 / 1403 + p3 * (6300 / 1403))
            a_cos = numerator / (p1 / cos_h + (2 + p3) * (220 / 1403)
                                 - (27 / 1403 - p3 * (6300 / 1403)) * (sin_h / cos_h))
            a = np.where(use_sin, b_sin * cos_h / sin_h, a_cos)
            b = np.where(use_sin, b_sin, a_cos * sin_h / cos_h)
            ra = np.stack([(460 * p2 + 451 * a + 288 * b) / 1403,
                           (460 * p2 - 891 * a - 261 * b) / 1403,
                           (460 * p2 - 220 * a - 6300 * b) / 1403], axis=1)
            x = (self.uncompress(ra) / self.d_rgb) @ self.M16_INV.T / 100
        x[j == 0] = 0
        return linear_to_bytes(x @ XYZ_TO_SRGB.T)


CAM16 = Cam16()


def ucs_distance(p, q):
    """Euclidean distance between (J', M', h) rows, the hue taken in degrees."""
    def cartesian(u):
        h = np.radians(u[..., 2])
        return np.stack([u[..., 0], u[..., 1] * np.cos(h), u[..., 1] * np.sin(h)], axis=-1)
    return np.linalg.norm(cartesian(p) - cartesian(q), axis=-1)
