"""Eight threads at once: appends to their own scenes and to a shared one, exports of shared
finished scenes, and the pure functions. Everything must come out as it does sequentially, and
the only error allowed is the borrow conflict of a shared scene."""
import sys
import sysconfig
import threading

import numpy as np

import _kestrine_core as core
from scenes import busy_scene

THREADS = 8
ROUNDS = 4
BORROW_CONFLICTS = {"Already borrowed", "Already mutably borrowed"}

rng = np.random.default_rng(7)
VALUES = rng.normal(size=50_000).tolist()
OTHER = rng.normal(size=50_000).tolist()
FIELD = np.sin(np.linspace(0, 9, 40 * 30)).tolist()
TABLE = core.colormap_table("viridis")
LUT = core.colormap_rgba_lut(TABLE, 0.75)
CELL = (12.0, 10.0, 14.0, 9.0, 20.0, 15.0, 0.0, 25.0, 4.0)


def rects(layout):
    return [[(r.x, r.y, r.w, r.h) for r in (a.cell, a.plot, a.title, a.xlabel, a.ylabel, a.x_tick,
                                            a.y_tick, a.cbar)] for a in layout.axes]


PURE = [
    lambda: core.map_colors(VALUES, LUT, -2.0, 2.0, "symlog:0.5"),
    lambda: core.histogram(VALUES, 64),
    lambda: core.histogram(VALUES, 10, (0.0, 1.0), True),
    lambda: core.hist2d(VALUES, OTHER, 30, 20, -3, 3, -3, 3),
    lambda: core.hexbin(VALUES[:5000], OTHER[:5000], 12, -3, 3, -3, 3),
    lambda: core.gaussian_kde(VALUES[:400], VALUES[400:800], 0.0),
    lambda: core.nice_ticks(-3.7, 1234.5, 9),
    lambda: core.data_range(VALUES),
    lambda: core.positive_range(VALUES),
    lambda: core.paired_range(VALUES, OTHER),
    lambda: core.offset_range(VALUES, OTHER, False),
    lambda: core.colormap_table("magma_r"),
    lambda: core.colormap_table_from_stops([(0.0, (255, 0, 0)), (0.4, (0, 90, 0)), (1.0, (0, 0, 255))],
                                           "lab"),
    lambda: core.colormap_rgba_lut(TABLE, 0.5),
    lambda: core.list_colormaps("cyclic"),
    lambda: core.categorical_palette("tab20"),
    lambda: core.perceptual_uniformity(TABLE),
    lambda: core.cvd_safety_ratio(TABLE, "deuteranopia"),
    lambda: [core.srgb_to_cam16ucs((k, 255 - k, 40)) for k in range(0, 256, 15)],
    lambda: rects(core.solve_layout(800, 600, 2, 3, [CELL] * 6, hspace=8, width_ratios=[1, 2, 1])),
    lambda: core.contour_lines(FIELD, 40, 30, [-0.5, 0.0, 0.5]),
    lambda: core.contourf_image(FIELD, 40, 30, [-1.0, -0.3, 0.3, 1.0], LUT[:12], 3),
    lambda: core.project3d(VALUES[:1000], OTHER[:1000], VALUES[1000:2000], 30, -60, -3, 6, -3, 6,
                           -3, 6, 200, 150, 0, 0, 300),
]


def fill(scene, seed):
    """Appends nested, clipped, translucent groups of paths and text, the same for the same
    seed."""
    shapes = np.random.default_rng(seed).uniform(0, 300, size=(40, 4))
    for k, (x, y, w, h) in enumerate(shapes):
        scene.begin_group(1, 0, 0, 1, k % 7, 0, clip=(0, 0, 290, 190), opacity=0.9)
        scene.begin_group(1, 0.1, 0, 1, 0, 0, clip_circle=(150, 100, 80 + k))
        scene.add_path([(x, y), (x + w, y), (x + w / 2, y + h)], fill_color=(k * 6, 90, 200 - k, 180),
                       stroke_color=(0, 0, 0, 255), stroke_width=1.5, close=True, dash=[4.0, 2.0])
        scene.add_text(x, y, f"label {k} ∑ 漢", 9.0, font="bold" if k % 2 else "body")
        scene.end_group()
        scene.end_group()


def own_scene(seed):
    scene = core.Scene(300, 200)
    fill(scene, seed)
    return scene.to_png(dpi=90)


TRIANGLE = [(20, 20), (180, 40), (60, 150)]


def append_to_shared(scene):
    """One group holding one path; each call retried until the borrow is free."""
    for call in (lambda: scene.begin_group(1, 0, 0, 1, 0, 0),
                 lambda: scene.add_path(TRIANGLE, fill_color=(200, 30, 30, 20)),
                 lambda: scene.end_group()):
        while True:
            try:
                call()
                break
            except RuntimeError as error:
                if str(error) not in BORROW_CONFLICTS:
                    raise


def test_eight_threads_agree_with_sequential_runs():
    finished = [busy_scene(core), core.Scene(300, 200)]  # one painted in bands, one not
    fill(finished[1], 99)
    expected_pure = [call() for call in PURE]
    expected_exports = [scene.to_png(dpi=72) for scene in finished]
    expected_own = {seed: own_scene(seed) for seed in range(THREADS)}
    shared = core.Scene(200, 200)
    errors = []
    start = threading.Barrier(THREADS)

    def work(index):
        start.wait()
        try:
            for round_ in range(ROUNDS):
                append_to_shared(shared)
                assert own_scene(index) == expected_own[index], f"own scene {index}"
                k = (index + round_) % len(finished)
                assert finished[k].to_png(dpi=72) == expected_exports[k], f"finished scene {k}"
                try:
                    assert shared.to_png(dpi=36).startswith(b"\x89PNG")
                except RuntimeError as error:
                    if str(error) not in BORROW_CONFLICTS:
                        raise
                for j in range(index + round_, index + round_ + len(PURE), 3):
                    j %= len(PURE)
                    assert PURE[j]() == expected_pure[j], f"pure call {j}"
        except BaseException as error:  # the panic exception too
            errors.append(error)

    threads = [threading.Thread(target=work, args=(index,)) for index in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors, errors

    sequential = core.Scene(200, 200)
    for _ in range(THREADS * ROUNDS):
        append_to_shared(sequential)
    assert shared.to_png(dpi=36) == sequential.to_png(dpi=36)
    if sysconfig.get_config_var("Py_GIL_DISABLED"):
        assert not sys._is_gil_enabled()
