"""Gallery page of images: an RGBA picture with its flips, and a colormapped heatmap with NaN
holes drawn larger and smaller than its grid (resampled in value space, so only colours of the
colormap appear and the holes stay transparent).

    python examples/gallery_images.py out/gallery
"""

import math
import pathlib

import numpy as np

import _kestrine_core as core
from gallery_files import run_alone, write_pages

INK = (30, 30, 40, 255)
CHECKER = [(235, 235, 235, 255), (200, 200, 205, 255)]


def rect(x, y, w, h):
    return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]


def checkerboard(scene, x, y, w, h, cell=10):
    """A grey checkerboard behind a panel, so that transparency shows."""
    for row in range(math.ceil(h / cell)):
        for column in range(math.ceil(w / cell)):
            cw, ch = min(cell, w - column * cell), min(cell, h - row * cell)
            scene.add_path(rect(x + column * cell, y + row * cell, cw, ch),
                           fill_color=CHECKER[(row + column) % 2], close=True)


def frame(scene, x, y, w, h):
    scene.add_path(rect(x, y, w, h), stroke_color=INK, stroke_width=1.0, close=True)


def picture():
    """A 32 x 24 RGBA picture that reads differently under each flip: a sun in the top-left
    corner, hills at the bottom and a sky whose alpha fades towards the right."""
    w, h = 32, 24
    ys, xs = np.mgrid[0:h, 0:w]
    rgba = np.zeros((h, w, 4), np.uint8)
    rgba[..., 0], rgba[..., 1], rgba[..., 2] = 90, 150, 230
    rgba[..., 3] = np.clip(255 - xs * 6, 60, 255)
    sun = (xs - 7) ** 2 + (ys - 6) ** 2 <= 16
    rgba[sun] = (250, 200, 40, 255)
    hills = ys >= 17 + 3 * np.sin(xs / 4.0)
    rgba[hills] = (60, 140, 60, 255)
    rgba[hills & (xs > 24)] = (140, 90, 50, 255)
    return rgba


def flips():
    rgba = picture()
    scene = core.Scene(4 * 130 + 10, 110)
    for column, (flip_x, flip_y) in enumerate([(False, False), (True, False), (False, True),
                                                (True, True)]):
        x = 10 + column * 130
        checkerboard(scene, x, 10, 120, 90)
        scene.add_image(rgba.tobytes(), 32, 24, x, 10, 120, 90, flip_x=flip_x, flip_y=flip_y)
        frame(scene, x, 10, 120, 90)
    return scene


def field(width, height):
    """A smooth field with two holes of NaN and a band where the log norm has no colour."""
    ys, xs = np.mgrid[0:height, 0:width]
    u, v = xs / (width - 1), ys / (height - 1)
    values = 0.9 + np.sin(6 * u) * np.cos(4 * v) + 0.1 * np.sin(40 * u * v)
    values[(u - 0.3) ** 2 + (v - 0.4) ** 2 < 0.02] = np.nan
    values[(u - 0.75) ** 2 / 4 + (v - 0.7) ** 2 < 0.005] = np.nan
    return values


def heatmaps():
    lut = core.colormap_rgba_lut(core.colormap_table("viridis"), 1.0)
    coarse, fine = field(60, 40), field(960, 640)
    scene = core.Scene(3 * 190 + 10, 150)
    panels = [
        # at 144 dpi a panel is 360 x 240 pixels: the coarse grid is enlarged six times, the
        # fine one reduced to three eighths
        (coarse, 180, 120, "linear"),
        (fine, 180, 120, "linear"),
        (fine, 180, 120, "log"),  # values at or below zero are holes under a log norm
    ]
    for column, (values, w, h, norm) in enumerate(panels):
        x = 10 + column * 190
        checkerboard(scene, x, 10, w, h)
        height, width = values.shape
        scene.add_colormapped_image(values.ravel(), width, height, 0.2, 1.8, lut, False, x, 10,
                                    w, h, norm=norm)
        frame(scene, x, 10, w, h)
    # a colour bar: the table itself as a one-row field
    bar = np.linspace(0.2, 1.8, 256)
    scene.add_colormapped_image(bar, 256, 1, 0.2, 1.8, lut, True, 10, 136, 3 * 190 - 10, 8)
    frame(scene, 10, 136, 3 * 190 - 10, 8)
    return scene


def figures(out_dir: pathlib.Path) -> list[tuple[str, str]]:
    pages = [
        ("An RGBA image with a fading alpha: as given, flip_x, flip_y, and both flips",
         "image_flips.png", flips),
        ("A heatmap with NaN holes: a 60 x 40 grid enlarged, a 960 x 640 grid reduced, and the "
         "same under a log norm; resampled in value space, so only viridis colours appear",
         "heatmaps.png", heatmaps),
    ]
    return write_pages(out_dir, pages, 144)


if __name__ == "__main__":
    run_alone(figures)
