"""Gallery page of scene construction and raster export: nested clipped groups, group opacity,
dashes, caps and joins, fill rules and a transparent export.

    python examples/gallery_scenes.py out/gallery
"""

import math
import pathlib

import _kestrine_core as core
from gallery_files import run_alone, write_pages

INK = (30, 30, 40, 255)
PALETTE = [(31, 119, 180, 255), (255, 127, 14, 255), (44, 160, 44, 255), (214, 39, 40, 255),
           (148, 103, 189, 255), (140, 86, 75, 255)]


def rect(x, y, w, h):
    return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]


def star(cx, cy, r, points=5):
    step = 2 * math.pi * 2 / points  # every second vertex: a self-intersecting star
    return [(cx + r * math.sin(k * step), cy - r * math.cos(k * step)) for k in range(points)]


def nested_clips():
    scene = core.Scene(360, 240)
    scene.add_path(rect(0, 0, 360, 240), fill_color=(246, 246, 250, 255), close=True)
    scene.begin_group(1, 0, 0, 1, 20, 20, clip=(0, 0, 220, 200))
    scene.begin_group(1, 0, 0, 1, 0, 0, clip_circle=(160, 100, 90), opacity=0.85)
    for k in range(24):
        x = -40 + k * 14
        scene.add_path([(x, 0), (x + 120, 200)], stroke_color=PALETTE[k % 6], stroke_width=6.0)
    scene.end_group()
    scene.add_path(rect(0, 0, 220, 200), stroke_color=INK, stroke_width=1.0, close=True)
    scene.end_group()
    # a rotated, scaled group with its own clip
    angle = math.radians(20)
    c, s = math.cos(angle), math.sin(angle)
    scene.begin_group(c, s, -s, c, 270, 60, clip=(-40, -30, 80, 140))
    for k in range(8):
        scene.add_path(rect(-60 + k * 15, -40 + k * 18, 50, 30), fill_color=PALETTE[k % 6], close=True)
    scene.add_path(rect(-40, -30, 80, 140), stroke_color=INK, stroke_width=1.5, close=True)
    scene.end_group()
    return scene


def opacity_groups():
    scene = core.Scene(360, 160)
    for column, opacity in enumerate([1.0, 0.6, 0.3]):
        scene.begin_group(1, 0, 0, 1, 20 + column * 115, 20, opacity=opacity)
        scene.add_path(rect(0, 0, 70, 70), fill_color=PALETTE[0], close=True)
        scene.add_path(rect(30, 30, 70, 70), fill_color=PALETTE[3], close=True)
        scene.add_path(rect(0, 0, 100, 100), stroke_color=INK, stroke_width=2.0, close=True)
        scene.end_group()
    return scene


def strokes():
    scene = core.Scene(360, 260)
    dashes = [None, [6.0, 3.0], [1.0, 3.0], [12.0, 3.0, 2.0, 3.0]]
    for row, dash in enumerate(dashes):
        y = 20 + row * 18
        scene.add_path([(20, y), (340, y)], stroke_color=INK, stroke_width=2.5, dash=dash)
    for column, cap in enumerate(["butt", "round", "square"]):
        x = 60 + column * 110
        scene.add_path([(x, 110), (x, 150)], stroke_color=PALETTE[column], stroke_width=14.0, cap=cap)
        scene.add_path([(x, 110), (x, 150)], stroke_color=(255, 255, 255, 255), stroke_width=1.0)
    for column, join in enumerate(["miter", "round", "bevel"]):
        x = 30 + column * 110
        scene.add_path([(x, 245), (x + 30, 185), (x + 60, 245)], stroke_color=PALETTE[3 + column],
                       stroke_width=12.0, join=join)
    return scene


def fill_rules():
    scene = core.Scene(360, 180)
    scene.add_path(star(90, 95, 75), fill_color=PALETTE[4], stroke_color=INK, close=True)
    scene.add_path(star(270, 95, 75), fill_color=PALETTE[2], stroke_color=INK, close=True,
                   fill_rule="evenodd")
    return scene


def transparent_badge():
    scene = core.Scene(200, 200)
    scene.begin_group(1, 0, 0, 1, 0, 0, clip_circle=(100, 100, 90))
    for k in range(6):
        scene.add_path(rect(10 + k * 30, 0, 30, 200), fill_color=PALETTE[k][:3] + (170,), close=True)
    scene.end_group()
    scene.add_path(star(100, 100, 60), fill_color=(255, 255, 255, 230), fill_rule="evenodd", close=True)
    return scene


def figures(out_dir: pathlib.Path) -> list[tuple[str, str]]:
    pages = [
        ("Nested clipped groups: a circle inside a rectangle, and a rotated group", "clips.png",
         nested_clips),
        ("Group opacity: each pair of squares is composited once, at 100, 60 and 30 %",
         "opacity.png", opacity_groups),
        ("Dash patterns, caps (butt, round, square) and joins (miter, round, bevel)",
         "strokes.png", strokes),
        ("Fill rules: nonzero and even-odd", "fill_rules.png", fill_rules),
        ("Transparent export (straight alpha)", "transparent.png", transparent_badge,
         {"transparent": True}),
    ]
    return write_pages(out_dir, pages, 144)


if __name__ == "__main__":
    run_alone(figures)
