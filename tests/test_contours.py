"""Contour lines and filled-contour images: documented examples and messages, and records and
pixels compared with a plain Python marching squares / stitching and a NumPy rasteriser that
follow the written rules."""
import inspect
import math
import re

import numpy as np
import pytest

from _kestrine_core import contour_lines, contourf_image
from address_limit import outcome_under_cap, skip_if_sanitized

nan = math.nan
inf = math.inf


# --- independent references -----------------------------------------------------------------

def ref_segments(z, w, h, g):
    """Marching squares of one level: [(p0, k0, p1, k1)] in visiting order."""
    segs = []

    def frac(p, q):
        return 0.5 if q - p == 0 else (g - p) / (q - p)

    for y in range(h - 1):
        for x in range(w - 1):
            a, b = z[y * w + x], z[y * w + x + 1]
            c, d = z[(y + 1) * w + x + 1], z[(y + 1) * w + x]
            if not all(math.isfinite(v) for v in (a, b, c, d)):
                continue
            ends = {
                "top": ((x + frac(a, b), y), 2 * (y * w + x)),
                "left": ((x, y + frac(a, d)), 2 * (y * w + x) + 1),
                "right": ((x + 1, y + frac(b, c)), 2 * (y * w + x + 1) + 1),
                "bottom": ((x + frac(d, c), y + 1), 2 * ((y + 1) * w + x)),
            }
            case = 8 * (a >= g) + 4 * (b >= g) + 2 * (c >= g) + (d >= g)
            table = {1: [("bottom", "left")], 14: [("bottom", "left")],
                     2: [("right", "bottom")], 13: [("right", "bottom")],
                     3: [("right", "left")], 12: [("right", "left")],
                     4: [("top", "right")], 11: [("top", "right")],
                     6: [("top", "bottom")], 9: [("top", "bottom")],
                     7: [("top", "left")], 8: [("top", "left")]}
            if case in (5, 10):
                centre_above = (a + b + c + d) / 4 >= g
                bd_side = centre_above == (case == 5)
                pairs = [("left", "top"), ("right", "bottom")] if bd_side else [("top", "right"), ("bottom", "left")]
            else:
                pairs = table.get(case, [])
            for s, t in pairs:
                segs.append((ends[s][0], ends[s][1], ends[t][0], ends[t][1]))
    return segs


def ref_stitch(segs, level):
    index = {}
    for i, (_, k0, _, k1) in enumerate(segs):
        for k in (k0, k1):
            index.setdefault(k, [])
            if len(index[k]) < 2:
                index[k].append(i)
    used = [False] * len(segs)
    records = []

    def walk(start, e0):
        p0, k0, p1, k1 = segs[start]
        points = [p0 if k0 == e0 else p1]
        cur, entered, closed = start, e0, False
        while True:
            used[cur] = True
            p0, k0, p1, k1 = segs[cur]
            f, pf = (k1, p1) if k0 == entered else (k0, p0)
            if f == e0:
                closed = True
                break
            points.append(pf)
            nxt = [s for s in index[f] if not used[s]]
            if not nxt:
                break
            cur, entered = nxt[0], f
        records.append((level, closed, [(float(x), float(y)) for x, y in points]))

    for i, (_, k0, _, k1) in enumerate(segs):
        if used[i]:
            continue
        if len(index[k0]) == 1:
            walk(i, k0)
        elif len(index[k1]) == 1:
            walk(i, k1)
    for i, (_, k0, _, _) in enumerate(segs):
        if not used[i]:
            walk(i, k0)
    return records


def ref_contour_lines(z, w, h, levels):
    out = []
    for li, g in enumerate(levels):
        out += ref_stitch(ref_segments(z, w, h, g), li)
    return out


def ref_contourf(z, w, h, edges, lut, upsample):
    t = max(upsample, 1)
    W, H = t * (w - 1) + 1, t * (h - 1) + 1
    field = np.asarray(z[: w * h], dtype=float).reshape(h, w)
    fy = (H - 1 - np.arange(H, dtype=float)) / t
    fx = np.arange(W, dtype=float) / t
    x0 = np.floor(fx).astype(int)
    y0 = np.floor(fy).astype(int)
    x1 = np.minimum(x0 + 1, w - 1)
    y1 = np.minimum(y0 + 1, h - 1)
    tx = (fx - x0)[None, :]
    ty = (fy - y0)[:, None]
    z00 = field[y0[:, None], x0[None, :]]
    z10 = field[y0[:, None], x1[None, :]]
    z01 = field[y1[:, None], x0[None, :]]
    z11 = field[y1[:, None], x1[None, :]]
    finite = np.isfinite(z00) & np.isfinite(z10) & np.isfinite(z01) & np.isfinite(z11)
    with np.errstate(invalid="ignore"):
        r0 = z00 + tx * (z10 - z00)
        r1 = z01 + tx * (z11 - z01)
        v = r0 + ty * (r1 - r0)
    eps = 1e-9 * abs(edges[-1] - edges[0])
    inside = finite & ~(v < edges[0] - eps) & ~(v > edges[-1] + eps)
    band = np.zeros(v.shape, dtype=int)
    for k in range(1, len(edges) - 1):
        band += np.nan_to_num(v) >= edges[k]
    out = np.zeros((H, W, 4), dtype=np.uint8)
    colours = np.frombuffer(bytes(lut), dtype=np.uint8).reshape(-1, 4)
    out[inside] = colours[band[inside]]
    return out.tobytes(), W, H


# --- contour_lines --------------------------------------------------------------------------

@pytest.mark.parametrize(
    "values, w, h, levels, expected",
    [
        ([0, 0, 0, 1], 2, 2, [0.5], [(0, False, [(1.0, 0.5), (0.5, 1.0)])]),
        ([0, 0, 0, 0, 1, 0, 0, 0, 0], 3, 3, [0.5],
         [(0, True, [(1.0, 0.5), (0.5, 1.0), (1.0, 1.5), (1.5, 1.0)])]),
        ([1, 0, 0, 1], 2, 2, [0.5],
         [(0, False, [(0.5, 0.0), (1.0, 0.5)]), (0, False, [(0.5, 1.0), (0.0, 0.5)])]),
        # case 5 with the centre below: b and d are cut off
        ([0, 1, 1, 0], 2, 2, [0.6],
         [(0, False, [(0.6, 0.0), (1.0, 0.4)]), (0, False, [(0.4, 1.0), (0.0, 0.6)])]),
        # a level equal to a corner counts the corner as above
        ([0, 0, 0, 1], 2, 2, [1.0], [(0, False, [(1.0, 1.0), (1.0, 1.0)])]),
        ([0, 0, 0, 1], 2, 2, [2.0], []),
        ([0, 0, 0, 1], 2, 2, [nan], []),
        ([0, 0, 0, 1], 2, 2, [], []),
        ([0, 0, 0, nan], 2, 2, [0.5], []),
        ([1, 2, 3], 3, 1, [1.5], []),
        ([1, 2, 3], 1, 3, [1.5], []),
        ([0, 0, 0, 1, 9, 9], 2, 2, [0.5, 2.0, 0.25],
         [(0, False, [(1.0, 0.5), (0.5, 1.0)]), (2, False, [(1.0, 0.25), (0.25, 1.0)])]),
    ],
)
def test_contour_examples(values, w, h, levels, expected):
    assert contour_lines(values, w, h, levels) == expected


def test_record_types():
    [(level, closed, points)] = contour_lines([0, 0, 0, 1], 2, 2, [0.5])
    assert type(level) is int and type(closed) is bool and type(points[0]) is tuple


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: contour_lines(list(range(10)), 3, 4, [1]),
         "contour_lines: grid is 3x4 = 12 values but only 10 were given; rows must all be the same length"),
        (lambda: contour_lines([], 1, 1, [1]),
         "contour_lines: grid is 1x1 = 1 values but only 0 were given; rows must all be the same length"),
        (lambda: contour_lines([], 2**32, 2**32, [1]), "contour_lines: grid shape 4294967296x4294967296 overflows"),
        (lambda: contourf_image([0, 1], 2, 2, [0, 1], b"", 1),
         "contourf_image: grid is 2x2 = 4 values but only 2 were given; rows must all be the same length"),
        (lambda: contourf_image([], 2**63, 2, [0, 1], b"", 1), "contourf_image: grid shape 9223372036854775808x2 overflows"),
    ],
)
def test_grid_messages(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message


def smooth_field(rng, w, h):
    x = np.linspace(-2, 2, w)[None, :]
    y = np.linspace(-2, 2, h)[:, None]
    z = np.exp(-((x - 0.7) ** 2 + y ** 2)) + np.exp(-((x + 0.7) ** 2 + y ** 2)) + 0.05 * rng.normal(size=(h, w))
    return z.ravel()


@pytest.mark.parametrize("seed", range(6))
def test_contour_matches_reference_on_random_fields(seed):
    rng = np.random.default_rng(seed)
    w, h = int(rng.integers(2, 40)), int(rng.integers(2, 40))
    if seed % 2:
        z = rng.integers(0, 4, size=w * h).astype(float)  # many ties and saddles
        levels = [0.5, 1.0, 2.0, 2.5, 3.0]
    else:
        z = smooth_field(rng, w, h)
        z[rng.integers(0, z.size, 3)] = nan
        levels = np.linspace(z[np.isfinite(z)].min(), np.nanmax(z), 7).tolist()
    values = z.tolist() + [123.0]  # an extra value is ignored
    assert contour_lines(np.array(values), w, h, levels) == ref_contour_lines(values, w, h, levels)


def test_closed_rings_and_open_lines_together():
    rng = np.random.default_rng(11)
    w = h = 60
    z = smooth_field(rng, w, h)
    records = contour_lines(z, w, h, [0.05, 0.5, 1.0])
    assert records == ref_contour_lines(z.tolist(), w, h, [0.05, 0.5, 1.0])
    assert any(r[1] for r in records) and any(not r[1] for r in records)


# --- contourf_image -------------------------------------------------------------------------

def test_contourf_examples():
    lut = bytes([10, 20, 30, 255])
    rgba, W, H = contourf_image([0, 1, 1, 0], 2, 2, [0, 1], lut, 4)
    assert (W, H) == (5, 5)
    assert rgba == lut * 25  # every pixel lies in [0, 1]
    assert contourf_image([0, 1, 1, 0], 2, 2, [0, 1], lut, 0)[1:] == (2, 2)
    assert contourf_image([0, 1, 1, 0], 2, 2, [0, 1], lut, 1) == contourf_image([0, 1, 1, 0], 2, 2, [0, 1], lut, 0)
    for args in [([1, 2], 2, 1, [0, 1]), ([1, 2], 1, 2, [0, 1]), ([0, 1, 1, 0], 2, 2, [0])]:
        assert contourf_image(*args, lut, 3) == (b"", 0, 0)


def test_contourf_eps_window_and_flip():
    lut = bytes([1, 0, 0, 255, 2, 0, 0, 255])
    # the field's last row (y = 1) is at the top of the image
    rgba, W, H = contourf_image([0.0, 0.0, 2.0, 2.0], 2, 2, [0, 1, 2], lut, 1)
    pixels = np.frombuffer(rgba, np.uint8).reshape(H, W, 4)
    assert pixels[0, :, 0].tolist() == [2, 2] and pixels[1, :, 0].tolist() == [1, 1]
    # within 1e-9 of the span outside the outer edges still counts; beyond it is transparent
    span = 1.0
    near = [-0.5e-9 * span, 1 + 0.5e-9 * span, -2e-9, 1 + 2e-9]
    rgba, W, H = contourf_image(near, 2, 2, [0, 1], lut, 1)
    alpha = np.frombuffer(rgba, np.uint8).reshape(H, W, 4)[..., 3]
    assert alpha.tolist() == [[0, 0], [255, 255]]


def test_contourf_nan_leaves_transparent_pixels():
    lut = bytes([5, 6, 7, 255])
    rgba, W, H = contourf_image([0, 0, 0, 0, nan, 0, 0, 0, 0], 3, 3, [-1, 1], lut, 2)
    alpha = np.frombuffer(rgba, np.uint8).reshape(H, W, 4)[..., 3]
    assert alpha[0, 0] == 255 and alpha[2, 2] == 0 and alpha[4, 4] == 255
    assert (alpha == 0).sum() == 16  # every pixel whose four samples include the centre


@pytest.mark.parametrize("seed", range(4))
def test_contourf_matches_reference(seed):
    rng = np.random.default_rng(seed)
    w, h = int(rng.integers(2, 30)), int(rng.integers(2, 30))
    z = smooth_field(rng, w, h)
    z[rng.integers(0, z.size, 2)] = nan
    edges = np.linspace(0.2, 1.6, int(rng.integers(2, 9))).tolist()
    lut = rng.integers(0, 256, size=4 * (len(edges) - 1), dtype=np.uint8).tolist()
    upsample = int(rng.integers(0, 6))
    got = contourf_image(z, w, h, edges, lut, upsample)
    assert got == ref_contourf(z.tolist(), w, h, edges, lut, upsample)


def test_contourf_allocation_guard():
    with pytest.raises(MemoryError) as info:
        contourf_image([0, 0, 0, 0], 2, 2, [0, 1], b"\0" * 4, 100000)
    assert str(info.value) == ("contourf_image would allocate 100001 x 100001 px (40.0 GB, limit 4 GB); "
                               "reduce the resolution or the bin count")


NOISE = "np.random.default_rng(0).random(10**4), 100, 100"


@skip_if_sanitized
@pytest.mark.parametrize("call, outcome", [
    # The lines of so many levels through noise outgrow any room; they fail as they do.
    (f"k.contour_lines({NOISE}, np.linspace(0, 1, 10**5))",
     r"^contour_lines ran out of the \d+\.\d GB of memory available while building the lines "
     r"of 100000 levels on a 100 x 100 grid; reduce the number of levels$"),
    (f"k.contour_lines({NOISE}, np.linspace(0, 1, 300))", "^no MemoryError$"),
    # Under the fixed cap, but the image and its bytes copy do not fit in the room.
    ("k.contourf_image([0, 0, 0, 0], 2, 2, [0, 1], bytes(4), 30000)",
     r"^contourf_image would need \d+\.\d GB for 30001 x 30001 px, more than the \d+\.\d GB "
     r"of memory available; reduce upsample$"),
])
def test_outputs_are_weighed_against_the_memory_available(call, outcome):
    assert re.match(outcome, outcome_under_cap(call))


def test_contourf_short_band_table_is_a_panic():
    with pytest.raises(BaseException) as info:
        contourf_image([0, 1, 2, 3], 2, 2, [0, 1, 2, 3], bytes(4), 8)
    assert type(info.value).__name__ == "PanicException"
    assert not isinstance(info.value, Exception) and info.value.internal is False
    # the first pixel in raster order that needs a missing band is reported
    assert str(info.value) == "contourf_image: band 2 is out of range for a band_lut of 4 bytes"


def test_signatures():
    assert str(inspect.signature(contour_lines)) == "(values, w, h, levels)"
    assert str(inspect.signature(contourf_image)) == "(values, w, h, edges, band_lut, upsample)"
