"""Reading back the pictures the module writes: PNG files checked chunk by chunk and decoded by
Pillow, and the comparisons of rendered pixels that several test modules share."""
import io
import zlib

import numpy as np
import pytest
from PIL import Image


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
