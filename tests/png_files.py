"""PNG files written byte by byte, for the decoder's checks in test_native.py: Pillow writes
neither interlaced files, nor greyscale of 2 or 4 bits, nor 16-bit colour, nor a chosen filter
for each row, nor damaged files. Pillow reads all of them, and its reading is the reference."""
import io
import struct
import zlib

import numpy as np
from PIL import Image

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
# The passes of Adam7: the first column and row, then the steps across and down.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data)
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def assemble(chunks):
    """A file of (kind, data) pairs, each given its length and CRC."""
    return SIGNATURE + b"".join(chunk(kind, data) for kind, data in chunks)


def ihdr(width, height, depth, color_type, interlaced=False, compression=0, filter_method=0):
    return (b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, compression,
                                 filter_method, int(interlaced)))


def pack_row(values, depth):
    if depth == 16:
        return values.astype(">u2").tobytes()
    if depth == 8:
        return values.astype(np.uint8).tobytes()
    bits = (values[:, None] >> np.arange(depth - 1, -1, -1)) & 1
    return np.packbits(bits.ravel().astype(np.uint8)).tobytes()


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered_row(row, prior, kind, pixel_bytes):
    out = bytearray([kind])
    for i, x in enumerate(row):
        a = row[i - pixel_bytes] if i >= pixel_bytes else 0
        b = prior[i]
        c = prior[i - pixel_bytes] if i >= pixel_bytes else 0
        out.append((x - [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]) & 0xFF)
    return bytes(out)


def image_data(samples, depth, interlaced=False):
    """The filtered rows of `samples` (height x width x channels raw sample values), before
    compression; row r of each pass uses filter r % 5, so every filter meets every pass."""
    pixel_bytes = max(1, samples.shape[2] * depth // 8)
    data = bytearray()
    for x0, y0, dx, dy in ADAM7 if interlaced else [(0, 0, 1, 1)]:
        reduced = samples[y0::dy, x0::dx]
        if reduced.size == 0:
            continue
        prior = bytes(len(pack_row(reduced[0].ravel(), depth)))
        for r, pixels in enumerate(reduced):
            row = pack_row(pixels.ravel(), depth)
            data += filtered_row(row, prior, r % 5, pixel_bytes)
            prior = row
    return bytes(data)


def image_chunks(samples, color_type, depth, interlaced=False, palette=None, transparency=None,
               idat_pieces=3):
    """The chunks of a file of `samples`: IHDR, a tEXt, PLTE and tRNS when given, the stream
    over `idat_pieces` IDATs, and a private ancillary chunk that readers must skip."""
    height, width = samples.shape[:2]
    chunks = [ihdr(width, height, depth, color_type, interlaced), (b"tEXt", b"Comment\0kestrine")]
    if palette is not None:
        chunks.append((b"PLTE", bytes(np.asarray(palette, np.uint8).ravel())))
    if transparency is not None:
        chunks.append((b"tRNS", transparency))
    stream = zlib.compress(image_data(samples, depth, interlaced))
    step = -(-len(stream) // idat_pieces)
    chunks += [(b"IDAT", stream[k:k + step]) for k in range(0, len(stream), step)]
    return chunks + [(b"keSt", b"skip me"), (b"IEND", b"")]


def pillow_rgba(png, samples=None, key=None, depth=8):
    """Pillow's reading of a file as RGBA8, where it follows PNG, and two repairs where it does
    not: it clips 16-bit grey to 255 on the way to 8 bits instead of keeping the high byte (its
    16-bit samples themselves are exact), and it ignores a tRNS key it cannot compare with the
    samples it keeps (grey below 8 bits, 16-bit grey and colour); there the pixels the test set to
    the key are the transparent ones."""
    image = Image.open(io.BytesIO(png))
    rgba = np.array(image.convert("RGBA"))
    if image.mode == "I;16":
        rgba[..., :3] = (np.asarray(image) >> 8).astype(np.uint8)[..., None]
    if key is not None and depth != 8:
        rgba[..., 3] = np.where((samples == key).all(axis=-1), 0, 255)
    return rgba
