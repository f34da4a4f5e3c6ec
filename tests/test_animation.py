"""The animation exports: animated GIF and APNG, read back with Pillow and with a block and
chunk walk of our own."""
import inspect
import io
import struct
import sys

import numpy as np
import pytest
from PIL import Image

import _kestrine_core as core
from address_limit import skip_if_sanitized
from helpers import long_add, run_python, run_while
from pictures import decode_png, png_chunks
from scenes import wave_scenes

needs_free_threading = pytest.mark.skipif(
    getattr(sys, "_is_gil_enabled", lambda: True)(),
    reason="an append overlaps another call only without the interpreter lock",
)


# --- scenes -----------------------------------------------------------------------------------

def image_scene(core, pixels):
    """A scene whose page at 72 dpi is exactly `pixels` (an opaque h x w x 4 uint8 array)."""
    height, width = pixels.shape[:2]
    scene = core.Scene(width, height)
    scene.add_image(np.ascontiguousarray(pixels).tobytes(), width, height, 0, 0, width, height)
    return scene


def swatches(colors, width):
    """An opaque image holding `colors` (RGB triples) pixel by pixel, rows of `width`."""
    pixels = np.empty((len(colors) // width, width, 4), np.uint8)
    pixels[..., :3] = np.asarray(colors, np.uint8).reshape(-1, width, 3)
    pixels[..., 3] = 255
    return pixels


def flat_scenes(core, count):
    """Frames of few colours each (white, a red bar that moves, black), hence exact palettes."""
    scenes = []
    for k in range(count):
        scene = core.Scene(40, 20)
        scene.add_path([(4 * k, 0), (4 * k + 10, 0), (4 * k + 10, 20), (4 * k, 20)],
                       fill_color=(200, 30, 30, 255), close=True)
        scene.add_path([(0, 18), (40, 18), (40, 20), (0, 20)], fill_color=(0, 0, 0, 255),
                       close=True)
        scenes.append(scene)
    return scenes


# --- an independent reader of GIF blocks and LZW data ----------------------------------------

def sub_blocks(data, pos):
    """The data sub-blocks starting at `pos`, up to the block terminator, and the position
    after it."""
    blocks = []
    while data[pos] != 0:
        blocks.append(data[pos + 1:pos + 1 + data[pos]])
        pos += 1 + data[pos]
    return blocks, pos + 1


def lzw_decode(min_code_size, data):
    """The indices of a GIF LZW code stream (codes packed least significant bit first)."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    width, table, previous = min_code_size + 1, None, None
    out = bytearray()
    acc = bits = pos = 0
    while True:
        while bits < width:
            acc |= data[pos] << bits
            pos += 1
            bits += 8
        code = acc & ((1 << width) - 1)
        acc >>= width
        bits -= width
        if code == clear:
            table = [bytes([i]) for i in range(clear)] + [b"", b""]
            width, previous = min_code_size + 1, None
            continue
        if code == end:
            assert pos == len(data), "data after the end code"
            return bytes(out)
        if code < len(table):
            entry = table[code]
            if previous is not None:
                table.append(previous + entry[:1])
        else:
            assert code == len(table) and previous is not None
            entry = previous + previous[:1]
            table.append(entry)
        out += entry
        previous = entry
        if len(table) == 1 << width and width < 12:
            width += 1


def read_gif(data):
    """The screen descriptor, global table, the extensions and images in file order (each image
    with its descriptor fields, local table, minimum code size and decoded indices); checks
    the header, the sub-block sizes and that the trailer ends the file."""
    assert data[:6] == b"GIF89a"
    screen = struct.unpack("<HHBBB", data[6:13])
    packed = screen[2]
    pos = 13 + (3 * (2 << (packed & 7)) if packed & 0x80 else 0)
    gif = {"screen": screen, "global_table": data[13:pos], "blocks": []}
    while data[pos] != 0x3B:
        if data[pos] == 0x21:
            label = data[pos + 1]
            blocks, pos = sub_blocks(data, pos + 2)
            gif["blocks"].append(("extension", label, blocks))
            continue
        assert data[pos] == 0x2C
        left, top, width, height, packed = struct.unpack("<HHHHB", data[pos + 1:pos + 10])
        pos += 10
        table = data[pos:pos + 3 * (2 << (packed & 7))]
        pos += len(table)
        code_size = data[pos]
        blocks, pos = sub_blocks(data, pos + 1)
        assert all(len(b) == 255 for b in blocks[:-1]) and 0 < len(blocks[-1]) <= 255
        indices = lzw_decode(code_size, b"".join(blocks))
        assert len(indices) == width * height
        gif["blocks"].append(("image", {
            "origin": (left, top), "size": (width, height), "packed": packed, "table": table,
            "code_size": code_size, "indices": indices}))
    assert pos == len(data) - 1
    return gif


def images(gif):
    return [fields for kind, fields, *_ in gif["blocks"] if kind == "image"]


def rgb_frames(gif):
    """Every frame's pixels from its local table and indices, as h x w x 3 arrays."""
    frames = []
    for image in images(gif):
        table = np.frombuffer(image["table"], np.uint8).reshape(-1, 3)
        width, height = image["size"]
        frames.append(table[np.frombuffer(image["indices"], np.uint8)].reshape(height, width, 3))
    return frames


def min_code_size(indices):
    return max(2, max(indices).bit_length())


def apng_frames(data):
    """The zlib stream of every frame of an APNG, from IDAT and fdAT, in order."""
    streams = []
    for kind, payload in png_chunks(data):
        if kind == "IDAT":
            streams.append(payload)
        elif kind == "fdAT":
            streams.append(payload[4:])
    return streams


def png_rgb(scene, dpi):
    return decode_png(scene.to_png(dpi=dpi))[..., :3]


# --- the exports ------------------------------------------------------------------------------

def test_signatures_and_docs():
    assert str(inspect.signature(core.scenes_to_gif)) == "(scenes, scale, delay_cs, infinite=True)"
    assert str(inspect.signature(core.scenes_to_apng)) == (
        "(scenes, dpi, delay_num, delay_den, infinite=True)")
    assert core.scenes_to_gif.__doc__ == (
        "Encode a sequence of equally-sized [`Scene`]s as an animated GIF. `scale` =\n"
        "dpi/72 (device pixels per point); `delay_cs` = per-frame delay in\n"
        "centiseconds; `infinite` loops forever vs. plays once.")
    assert core.scenes_to_apng.__doc__ == (
        "Encode a sequence of equally-sized [`Scene`]s as an animated PNG (full\n"
        "color, no palette quantization). `delay_num`/`delay_den` give the per-frame\n"
        "delay in seconds; `infinite` loops forever vs. plays once.")


LOOP_EXTENSION = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"


@pytest.mark.parametrize("count", [1, 3])
@pytest.mark.parametrize("infinite", [True, False])
def test_gif_layout(count, infinite):
    scenes = flat_scenes(core, count)
    data = core.scenes_to_gif(scenes, 1.0, 7, infinite=infinite)
    # header, screen (40 x 20, global table of 2 entries), two black entries, loop extension
    head = b"GIF89a" + struct.pack("<HHBBB", 40, 20, 0x80, 0, 0) + bytes(6)
    assert data.startswith(head + LOOP_EXTENSION if infinite else head)
    assert (LOOP_EXTENSION in data) == infinite
    gif = read_gif(data)
    kinds = [block[0] for block in gif["blocks"]]
    assert kinds == ["extension"] * infinite + ["extension", "image"] * count
    for k, scene in enumerate(scenes):
        _, label, control = gif["blocks"][int(infinite) + 2 * k]
        assert (label, control) == (0xF9, [bytes([0x04, 7, 0, 0])])
        image = images(gif)[k]
        assert image["origin"] == (0, 0) and image["size"] == (40, 20)
        # white, red, black: sorted, then one black filler to fill a table of four
        assert image["packed"] == 0x81
        assert image["table"] == bytes([0, 0, 0, 200, 30, 30, 255, 255, 255, 0, 0, 0])
        assert image["code_size"] == 2
        assert (rgb_frames(gif)[k] == png_rgb(scene, 72)).all()

    image = Image.open(io.BytesIO(data))
    assert image.n_frames == count
    assert image.info["duration"] == 70
    assert ("loop" in image.info) == infinite


@pytest.mark.parametrize(
    "colors, width, packed",
    [
        ([(255, 255, 255)] * 12, 4, 0x80),  # a blank page: white and a black filler
        ([(0, 0, 0), (255, 255, 255)] * 3, 2, 0x80),
        ([(9, 9, 9), (9, 9, 8), (9, 8, 9), (8, 9, 9), (9, 9, 9)] * 2, 5, 0x81),
        ([(k, 0, 0) for k in range(5)], 5, 0x82),
        ([(k, 255 - k, (7 * k) % 256) for k in range(129)], 43, 0x87),
        ([(k, 255 - k, (7 * k) % 256) for k in range(256)], 16, 0x87),
    ],
)
def test_exact_palettes(colors, width, packed):
    pixels = swatches(colors, width)
    data = core.scenes_to_gif([image_scene(core, pixels)], 1.0, 4)
    gif = read_gif(data)
    image = images(gif)[0]
    # the distinct colours sorted, then black up to the table size
    distinct = sorted(set(colors))
    filler = (2 << (packed & 7)) - len(distinct)
    assert image["packed"] == packed
    assert image["table"] == bytes(v for c in distinct for v in c) + bytes(3 * filler)
    assert image["code_size"] == min_code_size(image["indices"])
    assert image["code_size"] == max(2, (len(distinct) - 1).bit_length())
    assert (rgb_frames(gif)[0] == pixels[..., :3]).all()
    assert (np.asarray(Image.open(io.BytesIO(data)).convert("RGB")) == pixels[..., :3]).all()


def gradient(width=64, height=32):
    ys, xs = np.mgrid[0:height, 0:width]
    return np.stack([xs * 4, ys * 8, 255 - xs * 2, np.full_like(xs, 255)], -1).astype(np.uint8)


def marks_on_a_white_page(size=60, marks=300):
    """A white page with a few hundred dark pixels of distinct colours: most of the network
    learns white, and the entries the pixels use fall in the lower half of the table."""
    pixels = np.full((size, size, 4), 255, np.uint8)
    k = np.arange(marks)
    pixels.reshape(-1, 4)[:marks, :3] = np.stack([k % 256, k // 256 * 40, np.full_like(k, 60)], -1)
    return pixels


@pytest.mark.parametrize("pixels", [gradient(), marks_on_a_white_page()],
                         ids=["gradient", "white page"])
def test_many_colours_are_quantized_to_256_entries(pixels):
    data = core.scenes_to_gif([image_scene(core, pixels)], 1.0, 4)
    image = images(read_gif(data))[0]
    assert image["packed"] == 0x87
    # the code size is the width of the largest index that occurs
    assert image["code_size"] == min_code_size(image["indices"])
    decoded = rgb_frames(read_gif(data))[0].astype(int)
    assert np.abs(decoded - pixels[..., :3]).mean() < 5
    assert (np.asarray(Image.open(io.BytesIO(data)).convert("RGB")) == decoded).all()


def test_animated_gif_of_a_busy_animation():
    scenes = wave_scenes(core, frames=5)
    data = core.scenes_to_gif(scenes, 2.0, 3)
    gif = read_gif(data)
    assert gif["screen"][:2] == (240, 160)
    for image, frame, scene in zip(images(gif), rgb_frames(gif), scenes):
        assert image["code_size"] == min_code_size(image["indices"])
        assert np.abs(frame.astype(int) - png_rgb(scene, 144)).mean() < 1.5
    with Image.open(io.BytesIO(data)) as reader:
        for k, frame in enumerate(rgb_frames(gif)):
            reader.seek(k)
            assert (np.asarray(reader.convert("RGB")) == frame).all()


@pytest.mark.parametrize("count", [1, 3])
@pytest.mark.parametrize("infinite", [True, False])
def test_apng_layout(count, infinite):
    scenes = wave_scenes(core, frames=count)
    data = core.scenes_to_apng(scenes, 144.0, 1, 25, infinite)
    chunks = png_chunks(data)
    expected = ["IHDR", "pHYs", "acTL", "fcTL", "IDAT"] + ["fcTL", "fdAT"] * (count - 1) + ["IEND"]
    assert [kind for kind, _ in chunks] == expected
    payload = [p for _, p in chunks]
    assert payload[0] == struct.pack(">II", 240, 160) + bytes([8, 6, 0, 0, 0])
    assert payload[1] == struct.pack(">IIB", 5669, 5669, 1)
    assert payload[2] == struct.pack(">II", count, 0 if infinite else 1)
    sequence = [int.from_bytes(p[:4], "big") for kind, p in chunks if kind in ("fcTL", "fdAT")]
    assert sequence == list(range(2 * count - 1))
    for kind, p in chunks:
        if kind == "fcTL":
            assert p[4:] == struct.pack(">IIIIHHBB", 240, 160, 0, 0, 1, 25, 0, 0)
    # each frame's stream is the one our PNG export writes for its scene
    for stream, scene in zip(apng_frames(data), scenes):
        assert stream == dict(png_chunks(scene.to_png(dpi=144.0)))["IDAT"]

    with Image.open(io.BytesIO(data)) as reader:
        assert reader.n_frames == count
        assert reader.info["loop"] == (0 if infinite else 1)
        for k, scene in enumerate(scenes):
            reader.seek(k)
            assert reader.info["duration"] == 40
            assert (np.asarray(reader.convert("RGBA")) == decode_png(scene.to_png(dpi=144.0))).all()


def test_delays_are_written_unchanged():
    data = core.scenes_to_apng(flat_scenes(core, 2), 72, 1, 0)
    fctl = [p for kind, p in png_chunks(data) if kind == "fcTL"]
    assert [p[20:24] for p in fctl] == [struct.pack(">HH", 1, 0)] * 2
    gif = read_gif(core.scenes_to_gif(flat_scenes(core, 1), 1.0, 65535))
    assert gif["blocks"][1][2] == [bytes([0x04, 0xFF, 0xFF, 0])]


@pytest.mark.parametrize("dpi", [0.0, -3.0, float("nan"), float("-inf")])
def test_apng_falls_back_to_72_dpi(dpi):
    data = core.scenes_to_apng([core.Scene(30, 20)], dpi, 1, 10)
    chunks = dict(png_chunks(data))
    assert chunks["IHDR"][:8] == struct.pack(">II", 30, 20)
    assert chunks["pHYs"] == struct.pack(">IIB", 2835, 2835, 1)


@pytest.mark.parametrize("scale", [0.0, -2.0, float("nan"), float("inf")])
def test_gif_falls_back_to_scale_1(scale):
    gif = read_gif(core.scenes_to_gif([core.Scene(30, 20)], scale, 1))
    assert gif["screen"][:2] == (30, 20)


def test_sub_pixel_sizes_round_to_the_same_frame():
    scenes = [core.Scene(100.2, 10), core.Scene(100.4, 10)]
    assert read_gif(core.scenes_to_gif(scenes, 1.0, 1))["screen"][:2] == (100, 10)
    assert Image.open(io.BytesIO(core.scenes_to_apng(scenes, 72, 1, 1))).size == (100, 10)


def test_output_is_independent_of_the_other_frames():
    # frames are reduced and compressed one by one: a frame reads the same wherever it stands
    a, b = wave_scenes(core, frames=2)
    one = read_gif(core.scenes_to_gif([a], 1.0, 1))
    two = read_gif(core.scenes_to_gif([b, a, b], 1.0, 1))
    assert images(one)[0] == images(two)[1]
    assert apng_frames(core.scenes_to_apng([b, a], 72, 1, 1))[1] == apng_frames(
        core.scenes_to_apng([a], 72, 1, 1))[0]


# --- failures -----------------------------------------------------------------------------------

@pytest.mark.parametrize("export", ["gif", "apng"])
def test_empty_list(export):
    with pytest.raises(ValueError, match="^animation needs at least one frame$"):
        export_call(core, export, [])


def export_call(core, export, scenes):
    if export == "gif":
        return core.scenes_to_gif(scenes, 1.0, 4)
    return core.scenes_to_apng(scenes, 72.0, 1, 25)


@pytest.mark.parametrize("export, suffix", [("gif", ""), ("apng", " at frame 1")])
def test_frames_of_another_size(export, suffix):
    scenes = [core.Scene(100, 100), core.Scene(100, 50), core.Scene(100, 100)]
    with pytest.raises(ValueError) as raised:
        export_call(core, export, scenes)
    assert str(raised.value) == "every animation frame must be 100 x 100 px, got 100 x 50" + suffix


def test_apng_names_the_first_mismatched_frame():
    scenes = [core.Scene(10, 10)] * 3 + [core.Scene(9, 10), core.Scene(8, 10)]
    with pytest.raises(ValueError, match=" got 9 x 10 at frame 3$"):
        core.scenes_to_apng(scenes, 72, 1, 1)


def test_gif_side_limit():
    scenes = [core.Scene(65536, 1)]
    with pytest.raises(ValueError) as raised:
        core.scenes_to_gif(scenes, 1.0, 4)
    assert str(raised.value) == (
        "a GIF frame can be at most 65535 x 65535 px; this animation is 65536 x 1. Reduce the "
        "figure size or the dpi, or save an APNG (`.png`), which has no such limit.")
    assert Image.open(io.BytesIO(core.scenes_to_apng(scenes, 72, 1, 1))).size == (65536, 1)
    assert read_gif(core.scenes_to_gif([core.Scene(65535, 1)], 1.0, 4))["screen"][:2] == (65535, 1)


@pytest.mark.parametrize("export", ["gif", "apng"])
def test_render_failure_is_reported(export):
    scenes = [core.Scene(10, 10), core.Scene(40000, 40000)]
    with pytest.raises(ValueError, match="^raster would be 40000 x 40000 px"):
        export_call(core, export, scenes)


@skip_if_sanitized
@pytest.mark.parametrize("call",
                         ["scenes_to_gif(scenes, 1.0, 4)", "scenes_to_apng(scenes, 72, 1, 10)"])
def test_frames_beyond_the_memory_available_raise_memory_error(call):
    out = run_python(f"""
        import resource
        import _kestrine_core as core
        scenes = [core.Scene(1500, 1500) for _ in range(100)]  # 9 MB a frame
        with open("/proc/self/status") as status:
            vm = next(int(line.split()[1]) for line in status if line.startswith("VmSize"))
        limit = (vm + 400_000) * 1024  # room for 400 MB more
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            core.{call}
        except MemoryError as error:
            print(error)
    """)
    assert out.startswith("animation export ran out of the ")
    assert out.strip().endswith(" of memory available while building the frames of 100 scenes; "
                                "export fewer scenes or reduce the dpi")


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c: c.scenes_to_gif("ab", 1.0, 4), TypeError,
         "argument 'scenes': Can't extract `str` to `Vec`"),
        (lambda c: c.scenes_to_gif(None, 1.0, 4), TypeError,
         "argument 'scenes': 'None' is not an instance of 'Sequence'"),
        (lambda c: c.scenes_to_apng([c.Scene(1, 1), 3], 72, 1, 1), TypeError,
         "argument 'scenes': 'int' object is not an instance of 'Scene'"),
        (lambda c: c.scenes_to_gif([c.Scene(1, 1)], "x", 4), TypeError,
         "argument 'scale': must be real number, not str"),
        (lambda c: c.scenes_to_gif([c.Scene(1, 1)], 1.0, 65536), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda c: c.scenes_to_apng([c.Scene(1, 1)], 72, -1, 1), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda c: c.scenes_to_apng([c.Scene(1, 1)], 72, 1, 65536), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda c: c.scenes_to_apng([c.Scene(1, 1)], 72, 1, 1, infinite=1), TypeError,
         "argument 'infinite': 'int' object is not an instance of 'bool'"),
        # every argument is converted before the list is looked at
        (lambda c: c.scenes_to_gif([], 1.0, -1), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda c: c.scenes_to_apng([c.Scene(1, 1)], 72, 1), TypeError,
         "scenes_to_apng() missing 1 required positional argument: 'delay_den'"),
    ],
)
def test_argument_errors(call, error, message):
    with pytest.raises(error) as raised:
        call(core)
    assert str(raised.value) == message


# --- borrows --------------------------------------------------------------------------------------

def test_a_scene_may_appear_twice_and_stays_usable():
    scene = flat_scenes(core, 1)[0]
    assert len(read_gif(core.scenes_to_gif([scene, scene], 1.0, 1))["blocks"]) == 5
    with pytest.raises(ValueError):
        core.scenes_to_apng([scene, core.Scene(1, 1)], 72, 1, 1)
    scene.end_group()  # every borrow was released, also after the failure


@pytest.mark.parametrize("export", ["gif", "apng"])
def test_scenes_stay_borrowed_while_exporting(export):
    scenes = [busy_frame(core, k) for k in range(6)]

    def export_until_it_lands():
        while True:
            try:
                return export_call(core, export, scenes)
            except core.PanicException:
                continue  # the probe held the scene just when the export borrowed it

    error, data = run_while(export_until_it_lands, scenes[-1].end_group)
    assert error is not None and str(error) == "Already borrowed"
    assert data is not None


def busy_frame(core, k):
    scene = core.Scene(600, 400)
    rng = np.random.default_rng(k)
    for _ in range(1500):
        x, y = rng.uniform(0, 600), rng.uniform(0, 400)
        scene.add_path([(x, y), (x + 30, y + 5), (x + 10, y + 40)],
                       fill_color=tuple(int(v) for v in rng.integers(0, 256, 3)) + (200,),
                       close=True)
    return scene


@needs_free_threading
@pytest.mark.parametrize("export", ["gif", "apng"])
def test_a_scene_being_added_to_ends_the_export_with_a_panic(export):
    busy, idle = core.Scene(10, 10), core.Scene(10, 10)
    panic = []

    def probe():
        try:
            export_call(core, export, [idle, busy])
        except core.PanicException as raised:
            panic.append(raised)
            raise RuntimeError("stop probing") from raised

    run_while(long_add(busy), probe)
    assert panic and str(panic[0]).startswith("Already mutably borrowed")
    assert panic[0].internal is False
    # the borrows taken before the conflict were released: the first scene can be added to
    idle.end_group()
    export_call(core, export, [idle, busy])
