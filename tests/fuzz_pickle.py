"""Damaged pickled scenes: the states of a few real scenes (every node kind, nested and open
groups, images with fields, markers with colours, text and math with their fonts), cut,
flipped, spliced, grown, given huge counts and more or fewer marker colours than positions, then
read back through Scene.__setstate__ and,
when a state is still accepted, now and then rendered to PNG, SVG and PDF. Reading must return
or raise ValueError; anything else is a fault, and so is a crash, a hang or a sanitizer report.

Each case is derived from (seed, index) alone, so a fault is reported as a pair that replays it:

    python tests/fuzz_pickle.py --seconds 600        # chunks of cases, each in a child process
    python tests/fuzz_pickle.py --replay SEED INDEX  # describe one case and run it here

`make fuzz-pickle` runs the first form under AddressSanitizer and UndefinedBehaviorSanitizer.
The ordinary tests run `fuzz` briefly with a fixed seed (tests/test_pickle.py).
"""
import functools
import random
import struct
import sys

import numpy as np

import _kestrine_core as core
import fuzz_chunks
import scenes

# Header: magic, revision, width, height; then the font table.
HEADER_BYTES = 24


def nested_scene():
    """Groups nested and left open, clips of both kinds, dashes, curves and NaN coordinates."""
    scene = core.Scene(120, 90)
    for depth in range(6):
        scene.begin_group(1, 0.1 * depth, 0, 1, 3, 2, clip=(0, 0, 100, 80), opacity=0.9)
        scene.add_path([(0, 0), (40, 10 * depth), (float("nan"), 5)], stroke_color=(9, 9, 9, 255),
                       dash=[3, 2], cap="square", join="bevel")
    for _ in range(3):
        scene.end_group()
    scene.begin_group(2, 0, 0, 2, 0, 0, clip_circle=(20, 20, 15))
    scene.add_markers_xform(np.arange(5.0), np.arange(5.0), 10, 5, 10, 5, "^", 6, (0, 90, 0, 255),
                            edge_color=(0, 0, 0, 128))
    return scene


def field_scene():
    scene = core.Scene(80, 60)
    lut = core.colormap_rgba_lut(core.colormap_table("viridis"), 1.0)
    scene.add_colormapped_image(scenes.holey_field(6, 5, 1).ravel(), 6, 5, 0, 1, lut, True,
                                5, 5, 60, 40)
    scene.add_image(bytes(range(48)), 3, 4, 40, 30, -20, 20, flip_y=True)
    return scene


def mixed_text_scene():
    """Runs in both directions, from the fallback chain too."""
    scene = core.Scene(100, 30)
    scene.add_text(5, 20, "abc שלום 123 العربية (x) ★", 10)
    return scene


# The first colour of colored_markers_scene's series: it finds the series in a state.
MARKER_COLOUR = bytes([0xA1, 0xB2, 0xC3, 0xD4])


def colored_markers_scene():
    scene = core.Scene(60, 40)
    colors = np.array([list(MARKER_COLOUR), [9, 99, 199, 255], [0, 0, 0, 90]], np.uint8)
    scene.add_markers_xform_colored(np.arange(3.0), np.arange(3.0), 10, 5, 10, 5, "s", 5, colors)
    return scene


def with_marker_colours(state, change):
    """`state` with its coloured marker series given `change` more colours (fewer when
    negative) than positions, the colour count and bytes kept consistent, so that only the
    series' own invariant is broken; the state unchanged when it has no such series."""
    at = state.find(MARKER_COLOUR)
    if at < 1 or state[at - 1] >= 0x80:
        return state
    count = state[at - 1]
    new = max(0, count + change)
    colours = state[at:at + 4 * count]
    colours = (colours * (new // max(count, 1) + 1))[:4 * new]
    return state[:at - 1] + varint(new) + colours + state[at + 4 * count:]


@functools.cache
def base_states():
    """The states mutated, each with the offset where its tree starts (after the fonts)."""
    states = []
    for scene in (nested_scene(), field_scene(), scenes.every_kind_scene(core), core.Scene(5, 5),
                  colored_markers_scene(), mixed_text_scene()):
        state = scene.__reduce__()[2]
        states.append((state, tree_offset(state)))
    return states


def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def read_varint(data, offset):
    value, shift = 0, 0
    while True:
        byte = data[offset]
        offset += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, offset


def tree_offset(state):
    count, offset = read_varint(state, HEADER_BYTES)
    for _ in range(count):
        length, offset = read_varint(state, offset)
        offset += length
    return offset


HUGE = [2**32, 2**63, 2**64 - 1, 2**57, 10**12, 255, 1 << 20]
SPECIAL_BYTES = [0, 1, 2, 4, 5, 0x7F, 0x80, 0xFF]
SPECIAL_FLOATS = [float("nan"), float("inf"), -0.0, 1e308, 5e-324, 1e30]


def mutate(rng, state, tree, other):
    """One damage to `state`, mostly inside its tree (from offset `tree`)."""
    data = bytearray(state)
    if not data:
        return bytes(rng.choice([b"\x00", b"KSCN", other[:rng.randrange(64)]]))
    start = tree if rng.random() < 0.85 and tree < len(data) else 0
    at = rng.randrange(start, len(data))
    kind = rng.randrange(10)
    if kind == 9:
        return with_marker_colours(bytes(data), rng.choice([-3, -1, 1, 2]))
    if kind == 0:
        data[at] ^= 1 << rng.randrange(8)
    elif kind == 1:
        data[at] = rng.choice(SPECIAL_BYTES)
    elif kind == 2:
        del data[at:at + rng.choice([1, 2, 4, 8, 17, 300])]
    elif kind == 3:
        data[at:at] = bytes(rng.randrange(256) for _ in range(rng.choice([1, 2, 8, 24])))
    elif kind == 4:
        del data[rng.randrange(len(data) + 1):]
    elif kind == 5:
        data[at:at + 1] = varint(rng.choice(HUGE))
    elif kind == 6:
        data[at:at + 8] = struct.pack("<d", rng.choice(SPECIAL_FLOATS))
    elif kind == 7:
        piece = rng.randrange(len(data))
        data[at:at] = data[piece:piece + rng.choice([1, 16, 60, 400])]
    else:
        piece = rng.randrange(len(other))
        data[at:at + rng.randrange(40)] = other[piece:piece + rng.randrange(200)]
    return bytes(data)


def case(seed, index):
    """(state, whether to render) of one case."""
    rng = random.Random(f"{seed}:{index}")
    states = base_states()
    state, tree = rng.choice(states)
    other = rng.choice(states)[0]
    for _ in range(rng.choice([1, 1, 1, 2, 3, 8])):
        state = mutate(rng, state, tree, other)
    return state, rng.random() < 0.1


def run_case(state, render):
    scene = core.Scene(1, 1)
    try:
        scene.__setstate__(state)
    except ValueError as error:
        assert str(error).startswith(("scene state", "not a scene state", "this scene state"))
        return
    if render:
        for export in (lambda: scene.to_png(dpi=10), lambda: scene.to_svg(dpi=10),
                       lambda: scene.to_pdf(dpi=10)):
            try:
                export()
            except (ValueError, MemoryError):
                pass  # a page of no size, or one too large to render


def fuzz(seed, iterations, case_file=None):
    """Runs the cases (seed, 0) to (seed, iterations - 1); the first that fails ends the run."""
    for index in range(iterations):
        if case_file is not None:
            case_file.write_text(f"{seed} {index}\n")
        state, render = case(seed, index)
        try:
            run_case(state, render)
        except Exception as error:
            raise AssertionError(f"case {seed} {index}: {len(state)} bytes") from error


def replay(seed, index):
    state, render = case(seed, index)
    print(f"{len(state)} bytes, render={render}: {state[:HEADER_BYTES].hex()}...")
    run_case(state, render)


if __name__ == "__main__":
    sys.exit(fuzz_chunks.main(__file__, __doc__, replay, fuzz, iterations=2000))
