"""Gallery page of the animation exports: a 3D scatter of a noisy trefoil knot that turns once
around its vertical axis in 60 frames, inside the wireframe of its data box with ticks along the
floor, written as an animated GIF (one palette per frame) and as an APNG (full colour).

Every frame is projected with project3d and drawn as one marker series in painter's order (far
points first), so the points pass in front of and behind each other as the camera orbits.

    python examples/gallery_animation.py out/gallery
"""

import math
import pathlib

import numpy as np

import _kestrine_core as core
from gallery_files import run_alone

FRAMES = 60
WIDTH, HEIGHT = 480.0, 360.0  # points
SCALE = 4.0 / 3.0  # device pixels per point: 640 x 480 px frames
DPI = 72.0 * SCALE
DELAY_CS = 5  # 20 frames per second: one turn in 3 s
ELEVATION = 22.0
INK = (40, 40, 48, 255)
GRID = (200, 200, 210, 255)
BACKGROUND = (255, 255, 255, 255)
TICK = 0.04  # tick length as a fraction of the data box


def trefoil(n=1500, seed=11):
    rng = np.random.default_rng(seed)
    t = rng.uniform(0.0, 2.0 * math.pi, n)
    xs = np.sin(t) + 2.0 * np.sin(2.0 * t) + 0.12 * rng.normal(size=n)
    ys = np.cos(t) - 2.0 * np.cos(2.0 * t) + 0.12 * rng.normal(size=n)
    zs = -np.sin(3.0 * t) + 0.12 * rng.normal(size=n)
    return xs, ys, zs


def box_edges(lo, hi):
    """The twelve edges of the data box, as pairs of 3D points."""
    corners = [(x, y, z) for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])]
    return [(corners[i], corners[j]) for i in range(8) for j in range(i + 1, 8)
            if bin(i ^ j).count("1") == 1]


def floor_ticks(lo, hi):
    """Short ticks at the nice values along the two floor edges at y = lo and x = lo, pointing
    out of the box."""
    ticks = []
    for axis, other in ((0, 1), (1, 0)):
        for value, _ in core.nice_ticks(lo[axis], hi[axis], 6):
            if lo[axis] <= value <= hi[axis]:
                start = list(lo)
                start[axis] = value
                end = list(start)
                end[other] = lo[other] - TICK * (hi[other] - lo[other])
                ticks.append((tuple(start), tuple(end)))
    return ticks


def add_segments(scene, segments, view, color, width):
    """Projects 3D segments with the camera `view` and strokes them."""
    xs, ys, zs = ([p[axis] for segment in segments for p in segment] for axis in range(3))
    sx, sy, _ = core.project3d(xs, ys, zs, *view)
    for i in range(0, len(sx), 2):
        scene.add_path([(sx[i], sy[i]), (sx[i + 1], sy[i + 1])], stroke_color=color,
                       stroke_width=width)


def animation_scenes(frames=FRAMES):
    """One scene per frame, the camera turning by 360 / frames degrees from one to the next."""
    xs, ys, zs = trefoil()
    lo = tuple(core.data_range(a)[0] for a in (xs, ys, zs))
    hi = tuple(core.data_range(a)[1] for a in (xs, ys, zs))
    table = core.colormap_table("viridis")
    levels = np.clip(((zs - lo[2]) / (hi[2] - lo[2]) * 255.0 + 0.5).astype(int), 0, 255)
    colors = [tuple(table[k]) + (255,) for k in levels]
    edges, ticks = box_edges(lo, hi), floor_ticks(lo, hi)
    # The same scale for every camera, so that the box does not breathe while it turns.
    scale = 0.62 * HEIGHT
    scenes = []
    for k in range(frames):
        azim = -60.0 + 360.0 * k / frames
        view = (ELEVATION, azim, lo[0], hi[0] - lo[0], lo[1], hi[1] - lo[1], lo[2], hi[2] - lo[2],
                WIDTH / 2, HEIGHT / 2, 0.0, 0.0, scale)
        scene = core.Scene(WIDTH, HEIGHT)
        scene.add_path([(0, 0), (WIDTH, 0), (WIDTH, HEIGHT), (0, HEIGHT)], fill_color=BACKGROUND,
                       close=True)
        add_segments(scene, edges, view, GRID, 0.8)
        add_segments(scene, ticks, view, INK, 0.8)
        px, py, depth = core.project3d(xs, ys, zs, *view)
        order = np.argsort(depth, kind="stable")  # painter's order: far points first
        scene.add_markers_xform_colored(np.asarray(px)[order], np.asarray(py)[order], 1, 0, 1, 0,
                                        "o", 4.5, [colors[i] for i in order],
                                        edge_color=(20, 20, 30, 150), edge_width=0.4)
        scenes.append(scene)
    return scenes


def figures(out_dir: pathlib.Path) -> list[tuple[str, str]]:
    out_dir = pathlib.Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    scenes = animation_scenes()
    (out_dir / "animation_scatter3d.gif").write_bytes(core.scenes_to_gif(scenes, SCALE, DELAY_CS))
    (out_dir / "animation_scatter3d_apng.png").write_bytes(
        core.scenes_to_apng(scenes, DPI, DELAY_CS, 100))
    return [
        (f"Animated GIF: a noisy trefoil knot turning once in {FRAMES} frames (a palette per "
         "frame)", "animation_scatter3d.gif"),
        ("The same animation as an APNG (full colour)", "animation_scatter3d_apng.png"),
    ]


if __name__ == "__main__":
    run_alone(figures)
