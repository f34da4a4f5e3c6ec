import io
import sys
import zlib

import numpy as np
import pytest

import _kestrine_core


def pytest_report_header(config):
    gil = sys._is_gil_enabled() if hasattr(sys, "_is_gil_enabled") else True
    return [
        f"_kestrine_core from {_kestrine_core.__file__}",
        f"interpreter lock: {'enabled' if gil else 'disabled (free-threaded)'}",
    ]


def png_chunks(data):
    """The (type, payload) chunks of a PNG file, checking signature and CRCs."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    chunks = []
    pos = 8
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        payload = data[pos + 8:pos + 8 + length]
        crc = int.from_bytes(data[pos + 8 + length:pos + 12 + length], "big")
        assert crc == zlib.crc32(kind + payload), kind
        chunks.append((kind.decode("ascii"), payload))
        pos += 12 + length
    return chunks


def assert_banded_like_single_band(banded, single):
    """A banded render equals the single-band one but for edge rounding: the rasterizer cuts
    geometry to each band, and rounds the coverage of the edges it cuts a level or two apart
    along their length. A seam or a shift of a pixel changes edge pixels by far more. Colours
    are compared premultiplied, as they were painted: a level of a faint pixel of a transparent
    page is several levels once the PNG is straight."""
    def premultiplied(pixels):
        pixels = pixels.astype(float)
        return np.concatenate([pixels[..., :3] * pixels[..., 3:] / 255, pixels[..., 3:]], -1)

    assert np.abs(premultiplied(banded) - premultiplied(single)).max() <= 2.5


def decode_png(data):
    """RGBA pixels of a PNG file as a numpy array, decoded by Pillow."""
    import numpy as np
    from PIL import Image

    image = Image.open(io.BytesIO(data))
    assert image.mode == "RGBA"
    return np.asarray(image)


def assert_refused(core, call, error, message):
    """call(scene) on a fresh scene raises `error` with exactly `message` and adds nothing."""
    scene = core.Scene(10, 10)
    with pytest.raises(error) as raised:
        call(scene)
    assert str(raised.value) == message
    assert (decode_png(scene.to_png(dpi=72)) == 255).all()


@pytest.fixture
def embedded_faces():
    """The body face is the embedded Liberation Sans (the preferred list names no installed
    family), in the "sans" math font set, so that nothing depends on the host's fonts; both
    settings are restored afterwards. Text and math tests use it for every test."""
    families, fontset = _kestrine_core.get_sans_serif(), _kestrine_core.get_mathtext_fontset()
    _kestrine_core.set_sans_serif(["No Such Family"])
    _kestrine_core.set_mathtext_fontset("sans")
    yield
    _kestrine_core.set_sans_serif(families)
    _kestrine_core.set_mathtext_fontset(fontset)


@pytest.fixture
def core():
    return _kestrine_core
