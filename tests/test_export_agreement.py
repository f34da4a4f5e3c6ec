"""The three exports draw the same picture: our PNG against our PDF drawn by poppler and by mupdf,
and against our SVG drawn by librsvg, one small scene per node kind and per paint combination
that a writer could get wrong."""
import numpy as np
import pytest

import _kestrine_core as core
from outside_readers import mutool, nearest_difference, pdftoppm, rsvg_pixels
from pictures import decode_png

DPI = 144
WIDTH, HEIGHT = 120, 80  # points: 240 x 160 pixels


def image_after_translucent_fill(scene):
    scene.add_path([(5, 5), (60, 5), (60, 75), (5, 75)], fill_color=(200, 30, 30, 100), close=True)
    blue = bytes([0, 0, 255, 255]) * 4
    scene.add_image(blue, 2, 2, 65, 10, 50, 60)


def translucent_stroke_over_fill(scene):
    scene.add_path([(20, 15), (100, 15), (100, 65), (20, 65)], fill_color=(220, 40, 40, 255),
                   stroke_color=(0, 90, 200, 120), stroke_width=12, close=True, join="round")


def coloured_markers_with_a_translucent_first_colour(scene):
    xs = np.linspace(15, 105, 6)
    colours = [(0, 160, 0, 120)] + [(0, 160, 0, 255)] * 5
    scene.add_markers_xform_colored(xs, np.full(6, 40.0), 1, 0, 1, 0, "s", 14, colours)


def uniform_markers_with_edges(scene):
    xs = np.linspace(15, 105, 6)
    scene.add_markers_xform(xs, np.full(6, 40.0), 1, 0, 1, 0, "o", 14, (230, 150, 0, 160),
                            edge_color=(0, 0, 0, 255), edge_width=1.5)


def clipped_translucent_group(scene):
    scene.begin_group(0.9, 0.2, -0.2, 0.9, 30, 5, clip_circle=(35, 35, 30), opacity=0.5)
    scene.add_path([(0, 0), (70, 0), (70, 70), (0, 70)], fill_color=(0, 100, 200, 255), close=True)
    scene.add_path([(0, 35), (70, 35)], stroke_color=(255, 200, 0, 255), stroke_width=8,
                   dash=[6, 4])
    scene.end_group()


def text_and_math(scene):
    scene.add_path([(5, 5), (115, 5), (115, 75), (5, 75)], fill_color=(0, 0, 0, 40), close=True)
    scene.add_text(12, 32, "Kestrine 14", 14, color=(20, 20, 120, 255))
    scene.add_math(12, 62, r"$\sqrt{x_i^2}$", 14)


SCENES = [image_after_translucent_fill, translucent_stroke_over_fill,
          coloured_markers_with_a_translucent_first_colour, uniform_markers_with_edges,
          clipped_translucent_group, text_and_math]


def pdf_by(reader):
    def draw(scene, tmp_path):
        return reader(scene.to_pdf(dpi=DPI), DPI)
    return draw


def svg_by_librsvg(scene, tmp_path):
    return rsvg_pixels(scene.to_svg(dpi=DPI), DPI, tmp_path)


READERS = [
    pytest.param(pdf_by(pdftoppm), id="pdf-poppler"),
    pytest.param(pdf_by(mutool), id="pdf-mupdf"),
    pytest.param(svg_by_librsvg, id="svg-librsvg"),
]


@pytest.mark.parametrize("reader", READERS)
@pytest.mark.parametrize("build", SCENES, ids=lambda build: build.__name__)
def test_outside_readers_draw_what_our_png_shows(embedded_faces, tmp_path, build, reader):
    scene = core.Scene(WIDTH, HEIGHT)
    build(scene)
    ours = decode_png(scene.to_png(dpi=DPI))[..., :3].astype(int)
    theirs = reader(scene, tmp_path)
    assert theirs.shape == ours.shape == (160, 240, 3)
    # Edges and glyphs anti-alias a little differently in each reader; a wrong colour, opacity
    # or position over an area moves the mean of its 8 x 8 pixel tile far beyond that.
    tiles = nearest_difference(ours, theirs).reshape(20, 8, 30, 8).mean(axis=(1, 3))
    assert tiles.max() < 12, np.unravel_index(tiles.argmax(), tiles.shape)
