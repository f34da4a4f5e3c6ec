"""Pickling and copying scenes: round trips draw the same bytes, open groups travel, font files
are stored once, and damaged or foreign states are refused with ValueError."""
import copy
import pathlib
import pickle
import struct

import pytest

import _kestrine_core as core
import fuzz_pickle
import scenes
from helpers import run_python

RED = (200, 30, 30, 255)


def exports(scene):
    return scene.to_png(dpi=72), scene.to_svg(), scene.to_pdf(tagged=True, title="t")


def open_group_scene():
    scene = core.Scene(100, 80)
    scene.add_path([(0, 0), (100, 80)], stroke_color=RED)
    scene.begin_group(1, 0, 0, 1, 10, 10, clip=(0, 0, 50, 50), opacity=0.5)
    scene.begin_group(2, 0, 0, 2, 0, 0, clip_circle=(10, 10, 8))
    scene.add_path([(0, 0), (20, 0), (20, 20)], fill_color=RED, close=True)
    return scene


SCENES = {
    "every kind": lambda: scenes.every_kind_scene(core),
    "images and fields": lambda: scenes.image_page(core),
    "nested and open groups": fuzz_pickle.nested_scene,
    "open groups": open_group_scene,
    "empty": lambda: core.Scene(10, 20),
}


@pytest.mark.parametrize("make", SCENES.values(), ids=SCENES.keys())
@pytest.mark.parametrize("clone", [
    lambda scene: pickle.loads(pickle.dumps(scene, protocol=pickle.HIGHEST_PROTOCOL)),
    lambda scene: pickle.loads(pickle.dumps(scene, protocol=0)),
    copy.copy,
    copy.deepcopy,
], ids=["pickle", "pickle protocol 0", "copy", "deepcopy"])
def test_a_clone_draws_the_same_bytes(lenient, make, clone):
    scene = make()
    twin = clone(scene)
    assert type(twin) is core.Scene and twin is not scene
    assert exports(twin) == exports(scene)
    # The open groups came along: closing them draws what closing the original's draws.
    for s in (scene, twin):
        s.end_group()
        s.end_group()
    assert exports(twin) == exports(scene)


def test_a_clone_is_independent_of_its_original(lenient):
    scene = open_group_scene()
    before = scene.to_png(dpi=72)
    for twin in (copy.copy(scene), pickle.loads(pickle.dumps(scene))):
        twin.end_group()
        twin.end_group()
        twin.add_path([(0, 0), (100, 0)], stroke_color=RED, stroke_width=20)
        assert twin.to_png(dpi=72) != before
    assert scene.to_png(dpi=72) == before


def test_a_state_is_the_same_scene_in_another_process(tmp_path):
    scene = scenes.every_kind_scene(core)
    (tmp_path / "scene.pickle").write_bytes(pickle.dumps(scene))
    png = run_python(f"""
        import pickle, sys
        sys.path.insert(0, {str(pathlib.Path(core.__file__).parent)!r})
        scene = pickle.loads(open({str(tmp_path / "scene.pickle")!r}, "rb").read())
        sys.stdout.write(scene.to_png(dpi=72).hex())
    """)
    assert bytes.fromhex(png) == scene.to_png(dpi=72)


def test_font_files_are_stored_once_however_many_runs_use_them():
    def labelled(count):
        scene = core.Scene(400, 400)
        for k in range(count):
            scene.add_text(10, 10 + 9 * k, f"label {k}", 8)
            scene.add_math(200, 10 + 9 * k, f"$x^{k}$", 8)
        return len(pickle.dumps(scene))

    one, forty = labelled(1), labelled(40)
    assert one > 100_000  # the body face and the math face travel with the scene
    assert forty - one < 39 * 2_000  # each further label adds its glyphs, never a font


def test_pickling_while_the_scene_is_being_added_to_raises_the_borrow_error():
    scene = core.Scene(50, 50)

    class PicklesTheScene:
        def __float__(self):
            pickle.dumps(scene)
            return 1.0

    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        scene.add_path([(0, 0), (5, 5)], stroke_color=RED, stroke_width=PicklesTheScene())
    assert pickle.loads(pickle.dumps(scene)).to_png(dpi=72) == scene.to_png(dpi=72)


def varint(value):
    return fuzz_pickle.varint(value)


# The form revision of this build, as its own states carry it.
REVISION = struct.unpack_from("<I", core.Scene(1, 1).__reduce__()[2], 4)[0]


def header(version=REVISION):
    return b"KSCN" + struct.pack("<I", version) + struct.pack("<dd", 10.0, 10.0)


GROUP_FIELDS = b"\x00" + struct.pack("<6df", 1, 0, 0, 1, 0, 0, 1.0)  # no clip, identity


def nested_groups(depth):
    """A root of one group holding one group ... `depth` deep."""
    return b"\x04" + GROUP_FIELDS + (varint(1) + nested_groups(depth - 1) if depth > 1 else b"\x00")


def state(fonts=b"\x00", root=b"\x00", open_groups=b"\x00"):
    return header() + fonts + root + open_groups


REFUSED = [
    (b"", "truncated: the magic bytes"),
    (b"PK\x03\x04" + bytes(40), "not a scene state"),
    (header(REVISION + 1) + b"\x00\x00\x00", "written by a different version of the module"),
    (header(0xFFFFFFFF), "written by a different version of the module"),
    (state() + b"\x00", "1 bytes follow the end of the scene"),
    (state(root=varint(2**63)), r"9223372036854775808 nodes need at least"),
    (state(root=b"\xff" * 11), "nodes overflows 64 bits|longer than 10 bytes"),
    (state(fonts=varint(1) + varint(2**40) + b"abc"),
     "truncated: font file at byte 31 needs 1099511627776 bytes, but 5 are left"),
    (state(root=varint(1) + b"\x05" + bytes(8)), "unknown node kind 5"),
    (state(root=varint(1) + b"\x00" + varint(1) + b"\x07" + bytes(8)),
     "unknown path element kind 7"),
    (state(root=varint(1) + b"\x00\x00\x02" + bytes(8)), "stroke flag is 2, not 0 or 1"),
    # A glyph run naming a font the table does not have.
    (state(root=varint(1) + b"\x01" + varint(1) + varint(0) + varint(0) + varint(3) + bytes(12)),
     "font number 3 of a table of 0"),
    # A glyph whose cluster lies beyond its run's text.
    (state(fonts=varint(1) + varint(1) + b"F", root=varint(1) + b"\x01" + varint(1) + varint(1)
           + struct.pack("<fffIH", 0, 0, 1, 2, 3) + varint(1) + b"a"),
     "cluster 2 lies beyond the run's 1 bytes"),
    # A font file that no renderer could open.
    (state(fonts=varint(1) + varint(4) + b"junk", root=varint(1) + b"\x01" + varint(1)
           + varint(0) + varint(0) + varint(0) + bytes(12)),
     "font file 0 holds no face 0 that opens as an OpenType font"),
    # Marker positions are 16 bytes each: a count the rest cannot hold is refused before any
    # memory is reserved for it.
    (state(root=varint(1) + b"\x03\x00" + varint(10**12)), "1000000000000 marker positions"),
    (state(root=varint(1) + nested_groups(65)), "groups nest deeper than 64 levels"),
    (state(open_groups=varint(65) + (GROUP_FIELDS + b"\x00") * 65), "deeper than 64 levels"),
    # 40 open groups and a closed group 25 deep inside the innermost: 65 levels once all end.
    (state(open_groups=varint(40) + (GROUP_FIELDS + b"\x00") * 39 + GROUP_FIELDS + varint(1)
           + nested_groups(25)), "deeper than 64 levels"),
]


@pytest.mark.parametrize("data, message", REFUSED, ids=[message for _, message in REFUSED])
def test_damaged_and_foreign_states_are_refused(data, message):
    scene = core.Scene(1, 1)
    scene.add_path([(0, 0), (1, 1)], stroke_color=RED)
    before = scene.to_png(dpi=72)
    with pytest.raises(ValueError, match=message):
        scene.__setstate__(data)
    assert scene.to_png(dpi=72) == before  # a refused state leaves the scene as it was


def test_the_deepest_nesting_a_scene_allows_travels():
    scene = core.Scene(30, 30)
    for _ in range(40):
        scene.begin_group(1, 0, 0, 1, 0.25, 0)
    for _ in range(24):
        scene.begin_group(1, 0, 0, 1, 0, 0.25)
    scene.add_path([(0, 0), (10, 10)], stroke_color=RED)
    for _ in range(24):
        scene.end_group()
    twin = pickle.loads(pickle.dumps(scene))
    for s in (scene, twin):
        for _ in range(40):
            s.end_group()
    assert twin.to_png(dpi=72) == scene.to_png(dpi=72)


def test_every_prefix_of_a_state_is_refused_as_truncated():
    data = fuzz_pickle.nested_scene().__reduce__()[2]
    for end in range(len(data)):
        with pytest.raises(ValueError, match="truncated|corrupt"):
            core.Scene(1, 1).__setstate__(data[:end])


@pytest.mark.parametrize("change", [-3, -1, 1, 2])
def test_a_marker_series_must_have_a_colour_per_position(change):
    # Once accepted, such a state broke the raster renderer's invariant.
    state = fuzz_pickle.with_marker_colours(
        fuzz_pickle.colored_markers_scene().__reduce__()[2], change)
    with pytest.raises(ValueError, match=r"corrupt at byte \d+: a marker series with \d+ colours "
                                         r"for 3 positions"):
        core.Scene(1, 1).__setstate__(state)


def test_an_image_rectangle_must_be_normalised():
    scene = core.Scene(40, 40)
    scene.add_image(bytes(range(16)), 2, 2, 5, 5, 20, 20)
    state = scene.__reduce__()[2]
    rectangle = struct.pack("<4d", 5, 5, 25, 25)
    assert state.count(rectangle) == 1
    reversed_ = state.replace(rectangle, struct.pack("<4d", 25, 5, 5, 25))
    with pytest.raises(ValueError, match="an image rectangle whose corners are reversed"):
        core.Scene(1, 1).__setstate__(reversed_)


def test_a_state_must_be_bytes():
    with pytest.raises(TypeError, match="argument 'state'"):
        core.Scene(1, 1).__setstate__("KSCN")


def test_seeded_damaged_states():
    fuzz_pickle.fuzz(seed=1, iterations=1500)



# Damaged states that once crashed, panicked or hung, as (seed, index) of tests/fuzz_pickle.py.
REGRESSIONS = [
    (1001, 1713),  # a damaged font file reached the raster renderer, which panicked
]


@pytest.mark.parametrize("seed, index", REGRESSIONS)
def test_regression(seed, index):
    fuzz_pickle.run_case(*fuzz_pickle.case(seed, index))
