"""The PNG writer, checked with zlib and Pillow."""
import io
import threading
import zlib

import numpy as np
import pytest
from PIL import Image

import _kestrine_core as core
from pictures import decode_png, png_chunks


def test_one_pixel_file():
    data = core.Scene(1, 1).to_png(dpi=72)
    chunks = png_chunks(data)
    assert [kind for kind, _ in chunks] == ["IHDR", "pHYs", "IDAT", "IEND"]
    ihdr = chunks[0][1]
    assert ihdr == (1).to_bytes(4, "big") * 2 + bytes([8, 6, 0, 0, 0])
    assert chunks[1][1] == (2835).to_bytes(4, "big") * 2 + b"\x01"
    assert chunks[3][1] == b""
    assert zlib.decompress(chunks[2][1]) == b"\x00\xff\xff\xff\xff"


@pytest.mark.parametrize(
    "dpi, per_metre",
    [(200.0, 7874), (72.0, 2835), (300.0, 11811), (0.0, 2835), (-5.0, 2835), (float("nan"), 2835)],
)
def test_physical_size(lenient, dpi, per_metre):
    chunks = dict(png_chunks(core.Scene(2, 2).to_png(dpi=dpi)))
    assert chunks["pHYs"] == per_metre.to_bytes(4, "big") * 2 + b"\x01"


def test_default_dpi_is_200():
    image = Image.open(io.BytesIO(core.Scene(72, 36).to_png()))
    assert image.size == (200, 100)


def test_transparent_export_is_straight_alpha():
    scene = core.Scene(10, 10)
    scene.add_path([(0, 0), (10, 0), (10, 10), (0, 10)], fill_color=(255, 0, 0, 128), close=True)
    scene.add_path([(0, 0), (5, 0), (5, 5), (0, 5)], fill_color=(20, 200, 90, 51), close=True)
    pixels = decode_png(scene.to_png(dpi=72, transparent=True))
    assert tuple(pixels[8, 8]) == (255, 0, 0, 128)
    assert (decode_png(core.Scene(3, 3).to_png(transparent=True)) == 0).all()
    # a blend of two translucent colours, unpremultiplied: within rounding of the exact value
    r, g, b, a = (int(v) for v in pixels[2, 2])
    alpha = 0.2 + (128 / 255) * 0.8
    assert abs(a - round(alpha * 255)) <= 1
    assert abs(r - (20 * 0.2 + 255 * (128 / 255) * 0.8) / alpha) <= 2


def noisy_scene(core, width, height, seed=0):
    rng = np.random.default_rng(seed)
    scene = core.Scene(width, height)
    for _ in range(300):
        x, y = rng.uniform(0, width), rng.uniform(0, height)
        r = rng.uniform(2, 30)
        color = tuple(int(v) for v in rng.integers(0, 256, 3)) + (int(rng.integers(60, 256)),)
        scene.add_path([(x, y), (x + r, y + r / 3), (x - r / 2, y + r)], fill_color=color,
                       close=True, stroke_color=(0, 0, 0, 255), stroke_width=0.7)
    return scene


def idat_stream(data):
    return b"".join(payload for kind, payload in png_chunks(data) if kind == "IDAT")


def test_sliced_stream_inflates_to_the_filtered_rows():
    data = noisy_scene(core, 500, 400).to_png(dpi=100, transparent=True)
    stream = idat_stream(data)
    assert stream[:2] == b"\x78\x9c"
    raw = zlib.decompress(stream)  # checks the Adler-32 as well
    width, height = 694, 556
    assert len(raw) == (width * 4 + 1) * height > 3 * 262144
    # several slices joined by sync flushes
    assert stream.count(b"\x00\x00\xff\xff") >= 3
    assert set(raw[:: width * 4 + 1]) <= {0, 1, 2, 3, 4}
    pixels = decode_png(data)
    assert pixels.shape == (height, width, 4)
    assert len(np.unique(pixels.reshape(-1, 4), axis=0)) > 100


def striped_scene(core, width, height):
    """Vertical stripes over the upper half: rows the same as the row above, but not one pixel
    repeated."""
    scene = core.Scene(width, height)
    for x in range(0, width, 3):
        scene.add_path([(x, 0), (x + 1.5, 0), (x + 1.5, height / 2), (x, height / 2)],
                       fill_color=(x * 2 % 256, 90, 200 - x, 255), close=True)
    return scene


@pytest.mark.parametrize("make, transparent", [
    pytest.param(lambda core: noisy_scene(core, 120, 90, seed=3), False, id="noisy"),
    pytest.param(lambda core: noisy_scene(core, 120, 90, seed=3), True, id="noisy-transparent"),
    pytest.param(lambda core: striped_scene(core, 120, 90), False, id="stripes"),
])
def test_filter_choice_follows_minimum_sum(make, transparent):
    # undo the filters ourselves and compare with Pillow; then recheck each row's choice. The
    # background between the shapes is long runs of one pixel, as on most pages.
    data = make(core).to_png(dpi=72, transparent=transparent)
    raw = zlib.decompress(idat_stream(data))
    pixels = decode_png(data).astype(np.int64)
    height, width = pixels.shape[:2]
    stride = width * 4
    previous = np.zeros(stride, dtype=np.int64)
    for y in range(height):
        row = pixels[y].reshape(-1)
        left = np.concatenate([np.zeros(4, dtype=np.int64), row[:-4]])
        upper_left = np.concatenate([np.zeros(4, dtype=np.int64), previous[:-4]])
        p = left + previous - upper_left
        pa, pb, pc = abs(p - left), abs(p - previous), abs(p - upper_left)
        paeth = np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, previous, upper_left))
        candidates = [row, row - left, row - previous, row - (left + previous) // 2, row - paeth]
        sums = [int(np.where(c % 256 < 128, c % 256, 256 - c % 256).sum()) for c in candidates]
        chosen = raw[y * (stride + 1)]
        assert chosen == sums.index(min(sums)), y
        assert bytes((candidates[chosen] % 256).astype(np.uint8)) == raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        previous = row


def test_exact_multiple_of_slice_has_no_empty_trailing_slice():
    # 1 px wide: 5 filtered bytes a row, 262144 rows = exactly five slices
    data = core.Scene(1, 262144).to_png(dpi=72)
    stream = idat_stream(data)
    assert len(zlib.decompress(stream)) == 5 * 262144
    deflate = stream[2:-4]
    assert not deflate.endswith(b"\x00\x00\xff\xff\x03\x00")
    assert deflate.count(b"\x00\x00\xff\xff") >= 4


def test_exports_from_threads_match_sequential():
    scenes = [noisy_scene(core, 300, 200, seed=k) for k in range(4)]
    expected = [scene.to_png(dpi=150) for scene in scenes]
    results = [None] * 8

    def export(k):
        results[k] = scenes[k % 4].to_png(dpi=150)

    threads = [threading.Thread(target=export, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == expected * 2


def test_straight_alpha_rounding_over_all_alphas():
    # one coloured column per alpha; the rasterizer's own premultiplied byte p is within one of
    # c * a / 255, and the writer must turn it into p / (a / 255) + 0.5, clamped and truncated
    scene = core.Scene(255, 1)
    for alpha in range(1, 256):
        scene.add_path([(alpha - 1, 0), (alpha, 0), (alpha, 1), (alpha - 1, 1)],
                       fill_color=(200, 77, 3, alpha), close=True)
    pixels = decode_png(scene.to_png(dpi=72, transparent=True)).astype(int)
    for alpha in range(1, 256):
        assert pixels[0, alpha - 1, 3] == alpha
        for straight, channel in zip(pixels[0, alpha - 1, :3], (200, 77, 3)):
            exact = channel * alpha / 255
            candidates = {
                int(min(max(p / (alpha / 255) + 0.5, 0), 255))
                for p in range(max(0, int(exact) - 1), min(alpha, int(exact) + 2) + 1)
            }
            assert straight in candidates, (alpha, straight, candidates)


def test_a_page_shows_nothing_of_the_page_exported_before_it():
    # Page buffers are reused from one export to the next: each must be drawn over in full.
    busy = noisy_scene(core, 500, 400).to_png(dpi=200)
    assert len(np.unique(decode_png(busy).reshape(-1, 4), axis=0)) > 100
    assert (decode_png(core.Scene(500, 400).to_png(dpi=200, transparent=True)) == 0).all()
    noisy_scene(core, 500, 400).to_png(dpi=200, transparent=True)
    assert (decode_png(core.Scene(500, 400).to_png(dpi=200)) == 255).all()
