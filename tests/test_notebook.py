"""A scene shows itself in a notebook: run headless by nbclient in a real IPython kernel, a cell
whose last expression is a scene carries a PNG rendered at twice the page's size in CSS pixels
(96 to the inch) and asks the front end to show it at that size."""
import base64
import io
import math

import nbclient
import nbformat
import numpy as np
import pytest
from PIL import Image

import _kestrine_core as core

CRIMSON = (220, 20, 60, 255)

# Two pages: 300 x 200 pt, and 6.4 x 4.8 in, whose 1229 pixels across do not halve evenly.
CELLS = [
    """
import _kestrine_core as core
scene = core.Scene(300, 200)
scene.add_path([(30, 30), (90, 30), (90, 90), (30, 90)], close=True,
               fill_color={crimson})
scene
""",
    """
wide = core.Scene(460.8, 345.6)
wide.add_text(20, 40, "a wide page", 12)
wide
""",
]


@pytest.fixture(scope="module")
def outputs(tmp_path_factory):
    """The outputs of each cell of the notebook CELLS, run in a fresh kernel that inherits the
    test's environment (so it imports the module under test); its profile and connection files
    live in a temporary folder, so that no user configuration changes what it displays."""
    folder = tmp_path_factory.mktemp("notebook")
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("IPYTHONDIR", str(folder / "ipython"))
        patch.setenv("JUPYTER_RUNTIME_DIR", str(folder / "runtime"))
        patch.setenv("JUPYTER_CONFIG_DIR", str(folder / "config"))
        notebook = nbformat.v4.new_notebook(cells=[
            nbformat.v4.new_code_cell(cell.format(crimson=CRIMSON).strip()) for cell in CELLS])
        nbclient.NotebookClient(notebook, timeout=120, kernel_name="python3").execute()
    nbformat.validate(notebook)
    return [cell.outputs for cell in notebook.cells]


def shown_picture(cell_outputs):
    """The decoded PNG of a cell's one result and the size its metadata asks for."""
    [result] = cell_outputs
    assert result.output_type == "execute_result"
    image = Image.open(io.BytesIO(base64.b64decode(result.data["image/png"])))
    image.load()
    assert result.data["text/plain"].startswith("<_kestrine_core.Scene ")
    return image, result.metadata["image/png"]


@pytest.mark.parametrize("cell, page", [(0, (300, 200)), (1, (460.8, 345.6))])
def test_a_scene_shows_at_its_page_size_from_twice_as_many_pixels(outputs, cell, page):
    image, shown = shown_picture(outputs[cell])
    assert image.format == "PNG"
    # Twice the page's CSS pixels, each side rounded to the nearest pixel...
    assert image.size == tuple(round(side * 2 * 96 / 72) for side in page)
    # ...shown at half that, which is the page's size in CSS pixels to within a pixel.
    assert shown == {"width": math.ceil(image.width / 2), "height": math.ceil(image.height / 2)}
    for side, css in zip(page, (shown["width"], shown["height"])):
        assert abs(css - side * 96 / 72) <= 1
    # The PNG records its density, 192 dpi, in pixels per metre.
    assert image.info["dpi"] == pytest.approx((192, 192), abs=0.01)


def test_the_picture_is_the_scene(outputs):
    image, _ = shown_picture(outputs[0])
    pixels = np.asarray(image.convert("RGBA"))
    scale = 192 / 72  # pixels per point
    inside = pixels[round(60 * scale), round(60 * scale)]
    assert tuple(inside) == CRIMSON
    # The square's sides, at 30 and 90 pt, fall on the pixel edges 80 and 240.
    row = pixels[round(60 * scale), :, 1]
    assert (np.flatnonzero(row == CRIMSON[1]) == np.arange(80, 240)).all()
    assert (pixels[round(150 * scale):, :, :3] == 255).all()  # white below the square


def test_the_types_a_front_end_names_decide_whether_it_renders():
    scene = core.Scene(30, 20)
    empty = ({}, {})
    assert scene._repr_mimebundle_(include={"text/plain"}) == empty
    assert scene._repr_mimebundle_(include=["image/png"], exclude=("image/png",)) == empty
    data, metadata = scene._repr_mimebundle_(include=["text/html", "image/png"], exclude=[])
    assert set(data) == {"image/png"} and metadata == {"image/png": {"width": 40, "height": 27}}
    with pytest.raises(TypeError, match="argument 'include'"):
        scene._repr_mimebundle_(include=5)


def test_displaying_while_the_scene_is_being_added_to_raises_the_borrow_error():
    scene = core.Scene(50, 50)

    class DisplaysTheScene:
        def __float__(self):
            scene._repr_mimebundle_()
            return 1.0

    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        scene.add_path([(0, 0), (5, 5)], stroke_color=CRIMSON, stroke_width=DisplaysTheScene())
    assert scene._repr_mimebundle_()[1] == {"image/png": {"width": 67, "height": 67}}

