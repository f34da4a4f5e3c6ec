"""Orthographic 3D projection: camera basis cases, the cube's screen box, and project3d compared
with the documented formulas evaluated independently (basis with math, points with NumPy)."""
import inspect
import math

import numpy as np
import pytest

from _kestrine_core import cube_screen_bbox, project3d

nan = math.nan
DEG = 0.017453292519943295


def ref_basis(elev, azim):
    ae, az = elev * DEG, azim * DEG
    d = (math.cos(ae) * math.cos(az), math.cos(ae) * math.sin(az), math.sin(ae))
    r = math.sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])
    e = (0.0, 0.0, 0.0) if r < 1e-12 else tuple(c / r for c in d)
    c = (-e[1], e[0], 0.0)
    if c[0] * c[0] + c[1] * c[1] + c[2] * c[2] < 1e-12:
        c = (1.0, 0.0, 0.0)
    cl = math.sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2])
    u = (0.0, 0.0, 0.0) if cl < 1e-12 else tuple(x / cl for x in c)
    v = (e[1] * u[2] - e[2] * u[1], e[2] * u[0] - e[0] * u[2], e[0] * u[1] - e[1] * u[0])
    return e, u, v


def ref_project(xs, ys, zs, elev, azim, box, device):
    e, u, v = ref_basis(elev, azim)
    n = min(len(xs), len(ys), len(zs))
    xmin, xspan, ymin, yspan, zmin, zspan = box
    ccx, ccy, scx, scy, scale = device
    with np.errstate(all="ignore"):
        X = (np.asarray(xs[:n], float) - xmin) / xspan - 0.5
        Y = (np.asarray(ys[:n], float) - ymin) / yspan - 0.5
        Z = (np.asarray(zs[:n], float) - zmin) / zspan - 0.5

        def dot(w):
            return X * w[0] + Y * w[1] + Z * w[2]

        return (ccx + scale * (dot(u) - scx), ccy - scale * (dot(v) - scy), dot(e))


def identity_call(xs, ys, zs, elev, azim):
    return project3d(xs, ys, zs, elev, azim, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1)


def test_elev0_azim0_axes():
    # e = x, u = y, v = z: device x follows data y, device y follows data z upward, depth data x
    dx, dy, depth = identity_call([0.5, 0.9, 0.5], [0.5, 0.5, 0.8], [0.5, 0.5, 0.5], 0, 0)
    assert dx == [0.0, 0.0, pytest.approx(0.3)]
    assert dy == [0.0, 0.0, 0.0]
    assert depth == [0.0, pytest.approx(0.4), 0.0]
    dx, dy, depth = identity_call([0.5], [0.5], [0.75], 0, 0)
    assert dy == [-0.25]


def test_straight_down_uses_x_as_right():
    e, u, v = ref_basis(90, 0)
    assert u == (1.0, 0.0, 0.0) and v[1] == 1.0
    dx, dy, _ = identity_call([0.75], [0.5], [0.5], 90, 0)
    assert dx == [0.25] and dy[0] == pytest.approx(0.0, abs=1e-15)
    dx, dy, _ = identity_call([0.5], [0.75], [0.5], 90, 0)
    assert dx[0] == pytest.approx(0.0, abs=1e-15) and dy == [-0.25]


def test_cube_screen_bbox_examples():
    assert cube_screen_bbox(0, 0) == (-0.5, 0.5, -0.5, 0.5)
    assert cube_screen_bbox(90, 0) == pytest.approx((-0.5, 0.5, -0.5, 0.5))
    h = math.sqrt(0.5)
    assert cube_screen_bbox(0, 45) == pytest.approx((-h, h, -0.5, 0.5))


@pytest.mark.parametrize("elev, azim", [(30, -60), (10, 200), (-45, 33.3), (89.999, 12), (0, 90), (-90, 0), (720, 1e3)])
def test_cube_box_is_symmetric_and_matches_corners(elev, azim):
    min_x, max_x, min_y, max_y = cube_screen_bbox(elev, azim)
    assert min_x == -max_x and min_y == -max_y
    _, u, v = ref_basis(elev, azim)
    corners = [(a, b, c) for a in (-0.5, 0.5) for b in (-0.5, 0.5) for c in (-0.5, 0.5)]
    xs = [p[0] * u[0] + p[1] * u[1] + p[2] * u[2] for p in corners]
    ys = [p[0] * v[0] + p[1] * v[1] + p[2] * v[2] for p in corners]
    assert (min_x, max_x, min_y, max_y) == (min(xs), max(xs), min(ys), max(ys))
    # the centre of the data box maps to (ccx - scale scx, ccy + scale scy)
    dx, dy, depth = project3d([5.0], [0.0], [1.0], elev, azim, 4, 2, -1, 2, 0, 2, 100, 50, 0.1, -0.2, 10)
    assert dx == [pytest.approx(100 - 10 * 0.1)] and dy == [pytest.approx(50 + 10 * -0.2)]


@pytest.mark.parametrize("seed", range(5))
def test_project3d_matches_formula(seed):
    rng = np.random.default_rng(seed)
    n = 500
    xs, ys, zs = rng.normal(size=n), rng.uniform(-10, 10, size=n + 3), rng.normal(size=n + 1)
    xs[3] = nan
    elev, azim = rng.uniform(-90, 90), rng.uniform(-360, 360)
    box = tuple(rng.uniform(-2, 2, size=6) + np.array([0, 3, 0, 3, 0, 3]))
    device = tuple(rng.uniform(-50, 50, size=5))
    got = project3d(xs, ys, zs, elev, azim, *box, *device)
    ref = ref_project(xs, ys, zs, elev, azim, box, device)
    for g, r in zip(got, ref):
        np.testing.assert_array_equal(np.asarray(g), r)
    assert math.isnan(got[0][3]) and math.isnan(got[2][3]) and not math.isnan(got[0][4])


def test_lengths_and_degenerate_inputs():
    dx, dy, depth = identity_call([1, 2, 3], [1, 2, 3, 4, 5], [1, 2, 3, 4], 30, 30)
    assert len(dx) == len(dy) == len(depth) == 3
    assert identity_call([], [], [], 30, 30) == ([], [], [])
    # a zero span gives non-finite coordinates, not an error
    dx, dy, depth = project3d([1.0, 0.0], [0.5, 0.5], [0.5, 0.5], 30, 30, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1)
    assert not math.isfinite(dx[0]) and math.isnan(dx[1])


def test_arguments():
    assert str(inspect.signature(project3d)) == (
        "(xs, ys, zs, elev, azim, xmin, xspan, ymin, yspan, zmin, zspan, ccx, ccy, scx, scy, scale)")
    assert str(inspect.signature(cube_screen_bbox)) == "(elev, azim)"
    with pytest.raises(TypeError, match="^argument 'scale': "):
        project3d([1], [1], [1], 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, "1")
    with pytest.raises(TypeError, match="^argument 'zs': Can't extract `str` to `Vec`$"):
        project3d([1], [1], "1", 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1)
    with pytest.raises(TypeError):
        project3d([1], [1], [1], 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0)
