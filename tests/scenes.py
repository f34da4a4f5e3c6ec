"""Scenes that several test modules draw: a busy page of paths, a page of images, a travelling
wave for animations, and a figure with every node kind for the outside renderers."""
import math

import numpy as np

BLACK = (0, 0, 0, 255)


def busy_scene(core):
    scene = core.Scene(1000, 800)
    for k in range(3000):
        x, y = (k * 37) % 1000, (k * 53) % 800
        scene.add_path([(x, y), (x + 60, y + 10), (x + 20, y + 70)], fill_color=(k % 256, 50, 90, 200),
                       stroke_color=(0, 0, 0, 255), stroke_width=2.0, close=True)
    return scene


def holey_field(width, height, seed):
    values = np.random.default_rng(seed).uniform(0, 1, (height, width))
    values[height // 3:height // 3 + height // 4, width // 4:width // 4 + width // 4] = math.nan
    return values


def image_page(core, filler=True):
    """Images enlarged, reduced, flipped, rotated, clipped and translucent. The filler is a path
    that paints nothing but makes the page busy enough to be painted in parallel bands."""
    scene = core.Scene(600, 500)
    lut = core.colormap_rgba_lut(core.colormap_table("viridis"), 1.0)
    values = holey_field(200, 150, 5).ravel()
    scene.add_colormapped_image(values, 200, 150, 0, 1, lut, False, 10, 10, 380, 290)
    scene.begin_group(0.8, 0.6, -0.6, 0.8, 470, 20, clip=(0, 0, 150, 150), opacity=0.8)
    scene.add_colormapped_image(values, 200, 150, 0.2, 0.7, lut, True, 0, 0, 170, 120, norm="log")
    scene.end_group()
    ramp = np.linspace(0, 255, 64 * 48).astype(np.uint8).reshape(48, 64)
    rgba = np.stack([ramp, ramp[::-1], np.full_like(ramp, 90), ramp.T.reshape(48, 64)], axis=-1)
    scene.add_image(rgba.tobytes(), 64, 48, 50, 320, 500, 170, flip_x=True)
    scene.add_image(rgba.tobytes(), 64, 48, 300, 300, 41, 29, flip_y=True)
    if filler:
        zigzag = [(k % 2 * 600.0, k * 500 / 1999) for k in range(2000)]
        scene.add_path(zigzag, fill_color=(0, 0, 0, 0))
    return scene


def wave_scenes(core, frames=4, width=120, height=80):
    """A travelling sine wave with tick marks: anti-aliased, so far more than 256 colours."""
    scenes = []
    for k in range(frames):
        scene = core.Scene(width, height)
        xs = np.linspace(0, 2 * np.pi, 200)
        scene.add_line_xform(xs, np.sin(xs + k * np.pi / 8), width / (2 * np.pi), 0,
                             -height / 3, height / 2, (30, 90, 200, 255), stroke_width=2.0)
        for tick in range(0, width, 12):
            scene.add_path([(tick, height - 6), (tick, height)], stroke_color=(40, 40, 48, 255))
        scenes.append(scene)
    return scenes


def every_kind_scene(core):
    """Every node kind: paths with a dashed stroke in a clip, a rotated translucent group,
    markers with per-point colours, an image, text and math."""
    scene = core.Scene(300, 200)
    scene.add_path([(5, 5), (295, 5), (295, 195), (5, 195)], fill_color=(235, 240, 250, 255),
                   stroke_color=(40, 40, 40, 255), stroke_width=2.0, close=True)
    scene.begin_group(1, 0, 0, 1, 0, 0, clip_circle=(70, 70, 45))
    scene.add_path([(20, 20), (140, 20), (140, 140), (20, 140)], fill_color=(220, 30, 30, 255),
                   close=True)
    scene.add_path([(20, 70), (140, 70)], stroke_color=(255, 255, 255, 255), stroke_width=6,
                   dash=[10, 6])
    scene.end_group()
    scene.begin_group(0.8, 0.3, -0.3, 0.8, 170, 20, opacity=0.6)
    scene.add_path([(0, 0), (60, 0), (60, 40), (0, 40)], fill_color=(0, 120, 60, 255), close=True)
    scene.end_group()
    xs = np.linspace(150, 280, 8)
    scene.add_markers_xform_colored(xs, np.full(8, 110.0), 1, 0, 1, 0, "s", 9,
                                    [(30 * k, 200 - 20 * k, 100, 255) for k in range(8)],
                                    edge_color=BLACK, edge_width=1.0)
    pixels = bytes(c for k in range(16) for c in ((k * 16) % 256, 255 - k * 16, 128, 255))
    scene.add_image(pixels, 4, 4, 20, 130, 56, 56)
    scene.add_text(100, 175, "Kestrine SVG, 12 pt", 12)
    scene.add_math(235, 175, r"$x_i^2 + \sqrt{y}$", 12)
    return scene
