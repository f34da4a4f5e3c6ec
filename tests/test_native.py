"""Runs the native checks that need access below the Python interface."""
import io
import pathlib
import struct
import subprocess
import zlib

import numpy as np
import pytest
from PIL import Image

import _kestrine_core as core
from png_files import (CHANNELS, SIGNATURE, assemble, chunk, ihdr, image_chunks, image_data,
                       pillow_rgba)

NATIVE = pathlib.Path(core.__file__).parent.parent / "native"


# Unicode's conformance data for the bidi algorithm, from Debian's unicode-data package.
BIDI_CHARACTER_TEST = pathlib.Path("/usr/share/unicode/BidiCharacterTest.txt")


def native_program(program):
    path = NATIVE / program
    # Every build of the tree makes the checks beside the module (only a wheel's build leaves them
    # out), so a missing one means the build is stale or broken, not that there is nothing to run.
    assert path.exists(), (f"{program} is missing from {NATIVE}: build it with `make build` "
                           f"(or `cmake --build {NATIVE.parent}` for the build this module is from)")
    return path


def run_native(program, *arguments):
    result = subprocess.run([str(native_program(program)), *arguments], capture_output=True,
                            text=True, timeout=600)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


@pytest.mark.parametrize(
    "program",
    ["test_parallel_output", "test_text_library", "test_util_formats", "test_image_sizes",
     "test_stamp_blend", "test_field_pixels"],
)
def test_native_program(program):
    run_native(program)


def test_bidi_runs_conform_to_unicodes_own_data():
    assert BIDI_CHARACTER_TEST.exists(), (
        f"{BIDI_CHARACTER_TEST} is missing: it comes with the Debian package unicode-data "
        "(tools/install-system-deps installs it)")
    run_native("test_bidi_conformance", str(BIDI_CHARACTER_TEST))


# The decoder's byte limit in the cases that do not test it: far above every case.
PNG_LIMIT = 1 << 26


def png_file(samples, color_type, depth, **options):
    return assemble(image_chunks(samples, color_type, depth, **options))


def decoded_png_cases():
    """(name, file, byte limit, the RGBA Pillow reads) for files the decoder must read."""
    rng = np.random.default_rng(7)
    cases = []
    depths = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
    for color_type, depth, interlaced in [(c, d, i) for c, ds in depths.items() for d in ds
                                          for i in (False, True)]:
        palette = rng.integers(0, 256, (2 ** depth, 3)) if color_type == 3 else None
        samples = rng.integers(0, 2 ** depth, (11, 13, CHANNELS[color_type]))
        png = png_file(samples, color_type, depth, interlaced=interlaced, palette=palette)
        name = f"type{color_type}_depth{depth}" + ("_adam7" if interlaced else "")
        cases.append((name, png, PNG_LIMIT, pillow_rgba(png)))
    # A colour key: a lattice of pixels has it, and a row beside has it one step off in the
    # lowest bit, which must stay opaque (in 16 bits, the same high byte).
    for color_type, depth, key in [(0, 2, [1]), (0, 8, [77]), (0, 16, [0x1234]),
                                   (2, 8, [5, 6, 7]), (2, 16, [0x1234, 0, 0xFFFF])]:
        samples = rng.integers(0, 2 ** depth, (11, 13, len(key)))
        samples[::3, ::2] = key
        samples[1, :] = np.array(key) ^ 1
        transparency = struct.pack(f">{len(key)}H", *key)
        png = png_file(samples, color_type, depth, interlaced=depth != 8,
                       transparency=transparency)
        cases.append((f"type{color_type}_depth{depth}_key", png, PNG_LIMIT,
                      pillow_rgba(png, samples, np.array(key), depth)))
    # Alphas for the first palette entries only: the rest stay opaque.
    samples = rng.integers(0, 16, (11, 13, 1))
    png = png_file(samples, 3, 4, interlaced=True, palette=rng.integers(0, 256, (16, 3)),
                   transparency=bytes([0, 90, 180]))
    cases.append(("palette_alpha_table", png, PNG_LIMIT, pillow_rgba(png)))
    # Images smaller than Adam7's 8 x 8 block leave passes empty, which have no rows at all.
    for width, height in [(1, 1), (3, 2), (9, 1), (1, 9)]:
        png = png_file(rng.integers(0, 256, (height, width, 4)), 6, 8, interlaced=True)
        cases.append((f"adam7_{width}x{height}", png, PNG_LIMIT, pillow_rgba(png)))
    # The stream in IDATs of one byte each, one of them empty.
    samples = rng.integers(0, 256, (7, 5, 3))
    chunks = image_chunks(samples, 2, 8, idat_pieces=1000)
    chunks.insert(3, (b"IDAT", b""))
    png = assemble(chunks)
    cases.append(("idat_of_one_byte_each", png, PNG_LIMIT, pillow_rgba(png)))
    # Files Pillow writes itself, with its own choice of filters.
    height, width = 9, 14
    pictures = {
        "pillow_rgba": Image.fromarray(rng.integers(0, 256, (height, width, 4), np.uint8)),
        "pillow_la": Image.fromarray(rng.integers(0, 256, (height, width, 2), np.uint8)),
        "pillow_1bit": Image.fromarray(rng.integers(0, 2, (height, width)).astype(bool)),
        "pillow_16bit_grey": Image.fromarray(rng.integers(0, 65536, (height, width), np.uint16)),
    }
    indexed = Image.frombytes("P", (width, height),
                              rng.integers(0, 4, (height, width), np.uint8).tobytes())
    indexed.putpalette(list(rng.integers(0, 256, 12)))
    for name, picture, options in [
            *((name, picture, {}) for name, picture in pictures.items()),
            ("pillow_palette_2bit_alpha", indexed, {"bits": 2, "transparency": bytes([0, 128])})]:
        buffer = io.BytesIO()
        picture.save(buffer, "PNG", **options)
        cases.append((name, buffer.getvalue(), PNG_LIMIT, pillow_rgba(buffer.getvalue())))
    return cases


def rejected_png_cases():
    """(name, file, byte limit or None for none) for bytes the decoder must refuse."""
    rng = np.random.default_rng(11)
    samples = rng.integers(0, 256, (5, 6, 3))
    base = image_chunks(samples, 2, 8, idat_pieces=2)
    idat_at = next(i for i, (kind, _) in enumerate(base) if kind == b"IDAT")
    data = image_data(samples, 8)
    stream = zlib.compress(data)
    row_bytes = 1 + 6 * 3

    def edited(index, new=None, insert=None):
        chunks = list(base)
        if new is not None:
            chunks[index] = new
        if insert is not None:
            chunks.insert(index, insert)
        return assemble(chunks)

    def with_stream(new_stream, header=None):
        return assemble([header or base[0], *base[1:idat_at], (b"IDAT", new_stream),
                         (b"IEND", b"")])

    def with_header(*fields, **options):
        return edited(0, new=ihdr(*fields, **options))

    bad_filter = bytearray(data)
    bad_filter[2 * row_bytes] = 5
    dictionary = zlib.compressobj(zdict=b"kestrine")
    # Every index 0, so that only the edit made to it can be what is refused.
    palette_file = image_chunks(np.zeros((5, 6, 1)), 3, 8, palette=np.zeros((4, 3)))
    grey = image_chunks(rng.integers(0, 256, (5, 6, 1)), 0, 8)
    cases = {
        "empty": b"",
        "signature_only": SIGNATURE,
        "bad_signature": b"\x88" + assemble(base)[1:],
        "ihdr_not_first": assemble([base[1], base[0], *base[2:]]),
        "two_ihdr": edited(1, insert=base[0]),
        # With a stream of no rows, which is all such an image could hold.
        "zero_width": with_stream(zlib.compress(b""), ihdr(0, 5, 8, 2)),
        "zero_height": with_stream(zlib.compress(b""), ihdr(6, 0, 8, 2)),
        "sides_2_30": with_header(2 ** 30, 2 ** 30, 8, 2),
        "side_2_31": with_header(2 ** 31, 5, 8, 2),
        "grey_depth_3": with_header(6, 5, 3, 0),
        "truecolour_depth_4": with_header(6, 5, 4, 2),
        "color_type_5": with_header(6, 5, 8, 5),
        "compression_method_1": with_header(6, 5, 8, 2, compression=1),
        "filter_method_1": with_header(6, 5, 8, 2, filter_method=1),
        "interlace_method_2": with_header(6, 5, 8, 2, interlaced=2),
        "stream_one_byte_short": with_stream(zlib.compress(data[:-1])),
        "stream_one_byte_long": with_stream(zlib.compress(data + b"\0")),
        "stream_one_row_long": with_stream(zlib.compress(data + data[-row_bytes:])),
        "stream_cut_short": with_stream(stream[:-5]),
        "bytes_after_stream": with_stream(stream + b"\0"),
        "idat_after_stream_end": edited(idat_at + 2, insert=(b"IDAT", b"\0")),
        "bad_adler32": with_stream(stream[:-1] + bytes([stream[-1] ^ 1])),
        "preset_dictionary": with_stream(dictionary.compress(data) + dictionary.flush()),
        "bad_filter_byte": with_stream(zlib.compress(bytes(bad_filter))),
        "unknown_critical_chunk": edited(idat_at, insert=(b"KeSt", b"")),
        "chunk_type_not_letters": edited(idat_at, insert=(b"ke5t", b"")),
        "idat_not_consecutive": edited(idat_at + 1, insert=(b"tEXt", b"a\0b")),
        "iend_with_data": edited(len(base) - 1, new=(b"IEND", b"\0")),
        "no_idat": assemble([base[0], (b"IEND", b"")]),
        "chunk_length_2_31": assemble(base[:1]) + struct.pack(">I", 2 ** 31) + b"tEXt",
        "palette_missing": assemble([c for c in palette_file if c[0] != b"PLTE"]),
        "palette_index_past_end": png_file(np.full((5, 6, 1), 4), 3, 8, palette=np.zeros((4, 3))),
        "palette_not_whole_entries": assemble([(b"PLTE", b"\0" * 4) if c[0] == b"PLTE" else c
                                               for c in palette_file]),
        "palette_in_greyscale": assemble([grey[0], (b"PLTE", b"\0" * 3), *grey[1:]]),
        "palette_after_idat": edited(idat_at + 2, insert=(b"PLTE", b"\0" * 3)),
        "trns_after_idat": edited(idat_at + 2, insert=(b"tRNS", b"\0" * 6)),
        "trns_truecolour_length_2": edited(idat_at, insert=(b"tRNS", b"\0" * 2)),
        "trns_grey_length_6": assemble([*grey[:2], (b"tRNS", b"\0" * 6), *grey[2:]]),
        "trns_with_alpha_channel": png_file(rng.integers(0, 256, (5, 6, 4)), 6, 8,
                                            transparency=b"\0" * 8),
        "trns_longer_than_palette": png_file(np.zeros((5, 6, 1)), 3, 8, palette=np.zeros((2, 3)),
                                             transparency=b"\0" * 3),
        # Even an empty one, which could not give a palette entry the wrong alpha.
        "trns_before_palette_indexed": assemble([*palette_file[:2], (b"tRNS", b""),
                                                 *palette_file[2:]]),
        "trns_before_palette_truecolour": assemble([*base[:idat_at], (b"tRNS", b"\0" * 6),
                                                    (b"PLTE", b"\0" * 3), *base[idat_at:]]),
    }
    cases = [(name, png, PNG_LIMIT) for name, png in cases.items()]
    for index, (kind, _) in enumerate(base):
        damaged = SIGNATURE + b"".join(
            chunk(k, d, zlib.crc32(k + d) ^ (i == index)) for i, (k, d) in enumerate(base))
        cases.append((f"bad_crc_{index}_{kind.decode()}", damaged, PNG_LIMIT))
    # No byte limit: a tiny stream cannot fill 4 TiB, so nothing so large may be allocated for
    # it; and the largest sides in 16-bit RGBA make an inflated size beyond any size_t.
    cases.append(("sides_2_20_no_limit", with_header(2 ** 20, 2 ** 20, 8, 6), None))
    cases.append(("largest_sides_16bit_no_limit", with_header(2 ** 31 - 1, 2 ** 31 - 1, 16, 6),
                  None))
    return cases


def test_png_decoder_reads_what_pillow_reads_and_refuses_the_rest(tmp_path):
    lines = []
    decoded = decoded_png_cases()
    for name, png, limit, rgba in decoded:
        (tmp_path / f"{name}.png").write_bytes(png)
        (tmp_path / f"{name}.rgba").write_bytes(rgba.astype(np.uint8).tobytes())
        lines.append(f"{name} {limit} {rgba.shape[1]} {rgba.shape[0]}")
    rejected = rejected_png_cases()
    for name, png, limit in rejected:
        (tmp_path / f"{name}.png").write_bytes(png)
        lines.append(f"{name} {'max' if limit is None else limit} reject")
    (tmp_path / "cases.txt").write_text("\n".join(lines) + "\n")
    output = run_native("test_png_decode", str(tmp_path))
    # Every case reached the decoder: a case the program skipped would pass unseen.
    for name, *_ in decoded:
        assert f"ok: {name}: the pixels are Pillow's" in output
    for name, *_ in rejected:
        assert f"ok: {name}: decodes to nothing" in output
