"""Argument conversion, arity errors, signatures and module registration."""
import array
import inspect
import os
import re
import sys
import sysconfig
import types

import numpy as np
import pytest

import _kestrine_core as core
from address_limit import skip_if_sanitized
from helpers import run_python


# With the lock built into the interpreter, sys._is_gil_enabled() is True whatever the module
# declares, so there is nothing to check there.
@pytest.mark.skipif(not sysconfig.get_config_var("Py_GIL_DISABLED"),
                    reason="the interpreter is built with the lock: no module can turn it on or off")
def test_interpreter_lock_stays_disabled():
    # A module that does not declare that it runs without the lock turns the lock on as it loads,
    # and with it on the tests that race threads skip. Checked in a fresh interpreter that loads
    # nothing else (PYTHON_GIL would override the module either way), and in this one after
    # everything the suite has imported.
    env = {name: value for name, value in os.environ.items() if name != "PYTHON_GIL"}
    loaded = run_python("import sys, _kestrine_core; print(sys._is_gil_enabled())", env=env)
    assert loaded == "False\n"
    assert not sys._is_gil_enabled()


def test_the_module_reports_the_package_version():
    import pathlib
    import tomllib
    pyproject = pathlib.Path(__file__).resolve().parent.parent / "pyproject.toml"
    assert core.__version__ == tomllib.loads(pyproject.read_text())["project"]["version"]


def all_callables():
    for name, value in vars(core).items():
        if name.startswith("__"):
            continue
        if isinstance(value, type):
            for method_name, method in vars(value).items():
                if not method_name.startswith("__") and callable(method):
                    yield f"{name}.{method_name}", method
        else:
            yield name, value


@pytest.mark.parametrize("name, function", list(all_callables()))
def test_every_entry_point_has_a_signature_and_prose(name, function):
    signature = inspect.signature(function)
    assert all(
        p.kind in (p.POSITIONAL_OR_KEYWORD, p.POSITIONAL_ONLY) for p in signature.parameters.values()
    )
    assert function.__doc__ and len(function.__doc__.strip()) > 20, name


VIRIDIS = core.colormap_table("viridis")
FOUR = [0.0, 0.25, 0.5, 1.0]

# A value a caller could plausibly pass, by parameter name, for every parameter of every entry
# point. A name that two entry points share takes one value, which may suit only one of them.
PLAUSIBLE = {
    # Scene and its methods
    "width": 2, "height": 2, "points": [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)],
    "offsets": [0, 1, 2, 4], "stroke_color": (0, 0, 0, 255), "stroke_width": 1.5,
    "fill_color": (255, 0, 0, 255), "fill_colors": [(255, 0, 0, 255)], "close": True,
    "dash": [2.0, 1.0], "cap": "round", "join": "miter", "fill_rule": "evenodd",
    "a": 1.0, "b": 0.0, "c": 0.0, "d": 1.0, "e": 0.0, "f": 0.0, "clip": (0.0, 0.0, 1.0, 1.0),
    "opacity": 0.5, "clip_circle": (1.0, 1.0, 1.0), "xs": FOUR, "ys": FOUR, "zs": FOUR,
    "ax": 1.0, "bx": 0.0, "ay": 1.0, "by": 0.0, "simplify": True, "simplify_threshold": 0.1,
    "x_scale": "linear", "y_scale": "symlog", "seq": FOUR, "lo": FOUR, "hi": FOUR,
    "swap_axes": True, "marker": "s", "diameter": 3.0, "colors": [(0, 0, 255, 255)] * 4,
    "edge_color": (0, 0, 0, 255), "edge_width": 0.5, "rgba": bytes(2 * 2 * 4), "x": 1.0,
    "y": 1.0, "w": 2, "h": 2, "flip_x": True, "flip_y": True, "values": FOUR, "vmin": 0.0,
    "vmax": 1.0, "lut": core.colormap_rgba_lut(VIRIDIS, 1.0), "origin_upper": True,
    "norm": "linear", "dpi": 72.0, "transparent": True, "include": ["image/png"], "exclude": [],
    "text": "x = $x^2$", "size": 10.0, "color": (0, 0, 0, 255), "font": "body", "tagged": True,
    "title": "Figure", "alt": "A figure", "state": core.Scene(2, 2).__reduce__()[2], "memo": {},
    # animation, fonts and strict mode
    "scenes": [core.Scene(2, 2)], "scale": 1.0, "delay_cs": 10, "delay_num": 1,
    "delay_den": 10, "infinite": True, "families": ["No Such Family"], "name": "viridis",
    "enabled": True,
    # colour
    "rgb": (255, 128, 0), "xyz": (0.2, 0.3, 0.4), "lab": (50.0, 10.0, -10.0),
    "lch": (0.5, 0.1, 120.0), "ucs": (50.0, 10.0, 120.0), "kind": "deuteranopia",
    "category": "sequential", "stops": [(0.0, (0, 0, 0)), (1.0, (255, 255, 255))],
    "space": "oklab", "table": VIRIDIS, "alpha": 0.5, "out": bytearray(4 * 4),
    # numerics and layout
    "two_sided": False, "max_ticks": 5, "bins": 4, "range": (0.0, 1.0), "density": True,
    "nx": 2, "ny": 2, "xlo": 0.0, "xhi": 1.0, "ylo": 0.0, "yhi": 1.0, "gridsize": 2,
    "samples": FOUR, "grid": [0.0, 0.5], "bandwidth": 0.5, "levels": [0.5],
    "edges": [0.0, 0.5, 1.0], "band_lut": bytes(2 * 4), "upsample": 2, "elev": 30.0,
    "azim": -60.0, "xmin": 0.0, "xspan": 1.0, "ymin": 0.0, "yspan": 1.0, "zmin": 0.0,
    "zspan": 1.0, "ccx": 50.0, "ccy": 50.0, "scx": 1.0, "scy": 1.0, "nrows": 1, "ncols": 1,
    "cells": [(0.0,) * 9], "outer_margin": 5.0, "hspace": 0.0, "wspace": 0.0,
    "suptitle_h": 10.0, "legend_w": 20.0, "spans": [(0, 0, 1, 1)], "width_ratios": [1.0],
    "height_ratios": [1.0],
    # aggregation
    "x_range": (0.0, 1.0), "y_range": (0.0, 1.0), "reduction": "count", "categories": [0, 1, 0, 1],
    "category_count": 2, "other": core.Grid(2, 2, "count", 2), "how": "eq_hist", "span": (0.0, 1.0),
    "min_alpha": 40, "spread": 1, "antialias": True,
}

# What a call may raise: the module's documented errors. The panic exception is documented only
# where the interface raises it by contract (internal False).
DOCUMENTED = (ValueError, TypeError, MemoryError, RuntimeError)
# CPython's wording of an arity error: "f() takes ...", "f() missing ...", "f() got ...".
ARITY_ERROR = re.compile(r"\(\) (takes|missing|got) ")


def entry_points():
    """(name, class, callable) of every entry point, found by introspection: what all_callables()
    finds, and the constructors and special methods (pickling and copying) it passes over. A
    method comes with the class that defines it, anything else with None."""
    for name, value in vars(core).items():
        if name.startswith("__"):
            continue
        if not isinstance(value, type):
            yield name, None, value
            continue
        if value.__text_signature__ is not None:
            yield name, None, value
        for method_name, method in vars(value).items():
            if isinstance(method, types.MethodDescriptorType):
                yield f"{name}.{method_name}", value, method


def keyword_arguments(function):
    """Every parameter of `function` (bound methods lose their receiver) with its plausible value;
    KeyError names a parameter the table lacks."""
    return {name: PLAUSIBLE[name] for name in inspect.signature(function).parameters}


# embedded_faces restores the font settings that set_sans_serif and set_mathtext_fontset change.
@pytest.mark.usefixtures("embedded_faces")
def test_every_entry_point_takes_every_argument_by_keyword():
    # inspect reads the parameters from the text signatures, and every call passes all of them by
    # name, so a name the argument matching does not know shows as CPython's arity error.
    problems, named = [], set()
    for name, owner, function in entry_points():
        try:
            if owner is not None:  # a fresh receiver each, made by keyword too
                function = function.__get__(owner(**keyword_arguments(owner)))
            arguments = keyword_arguments(function)
        except KeyError as missing:
            problems.append(f"{name}: PLAUSIBLE has no value for parameter {missing}")
            continue
        named.update(arguments)
        try:
            function(**arguments)
        except DOCUMENTED as error:
            if isinstance(error, TypeError) and ARITY_ERROR.search(str(error)):
                problems.append(f"{name}: {error}")
        except core.PanicException as error:
            if error.internal:
                problems.append(f"{name}: internal panic: {error}")
    assert not problems, "\n".join(problems)
    assert named == set(PLAUSIBLE), f"no parameter is named {sorted(set(PLAUSIBLE) - named)}"


# The Scene methods in the order of the module's reference table.
SCENE_METHOD_ORDER = [
    "add_path", "add_paths", "begin_group", "end_group", "add_line_xform", "add_band_xform",
    "add_markers_xform", "add_markers_xform_colored", "add_image", "add_colormapped_image",
    "to_png", "_repr_mimebundle_", "add_text", "measure_text", "font_vmetrics", "text_decorations",
    "missing_glyphs", "add_math", "measure_math", "math_unknown_commands", "to_svg", "to_pdf",
]


def test_scene_methods_follow_the_reference_order():
    defined = [name for name in vars(core.Scene) if not name.startswith("__")]
    assert set(defined) <= set(SCENE_METHOD_ORDER)
    assert defined == [name for name in SCENE_METHOD_ORDER if name in defined]


SCENE = core.Scene(10, 10)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: SCENE.add_path("ab"), TypeError, "argument 'points': Can't extract `str` to `Vec`"),
        (lambda: SCENE.add_path(5), TypeError, "argument 'points': 'int' object is not an instance of 'Sequence'"),
        (lambda: SCENE.add_path([[1, 2]]), TypeError, "argument 'points': 'list' object is not an instance of 'tuple'"),
        (lambda: SCENE.add_path([(1, 2, 3)]), ValueError, "expected tuple of length 2, but got tuple of length 3"),
        (lambda: SCENE.add_path([], [1, 2, 3, 4]), TypeError, "argument 'stroke_color': 'list' object is not an instance of 'tuple'"),
        (lambda: SCENE.add_path([], (1, 2, 3)), ValueError, "expected tuple of length 4, but got tuple of length 3"),
        (lambda: SCENE.add_path([], (1, 2, 3, 256)), OverflowError, "out of range integral type conversion attempted"),
        (lambda: SCENE.add_path([], (1, 2, 3, -1)), OverflowError, "out of range integral type conversion attempted"),
        (lambda: SCENE.add_path([], close=1), TypeError, "argument 'close': 'int' object is not an instance of 'bool'"),
        (lambda: SCENE.add_path([], close=None), TypeError, "argument 'close': 'None' is not an instance of 'bool'"),
        (lambda: SCENE.add_path([], cap=b"round"), TypeError, "argument 'cap': 'bytes' object is not an instance of 'str'"),
        (lambda: SCENE.add_path([], stroke_width="1"), TypeError, "argument 'stroke_width': must be real number, not str"),
        (lambda: SCENE.add_path([], dash="12"), TypeError, "argument 'dash': Can't extract `str` to `Vec`"),
        (lambda: SCENE.begin_group(1, 0, 0, 1, 0, 0, clip=(1, 2, 3)), ValueError, "expected tuple of length 4, but got tuple of length 3"),
        (lambda: SCENE.to_png(dpi=None), TypeError, "argument 'dpi': must be real number, not NoneType"),
        (lambda: core.data_range("abc"), TypeError, "argument 'values': Can't extract `str` to `Vec`"),
        (lambda: core.data_range([1.0, "x"]), TypeError, "argument 'values': must be real number, not str"),
        (lambda: core.nice_ticks(0, 1, -1), OverflowError, "can't convert negative int to unsigned"),
        (lambda: core.nice_ticks(0, 1, 1.5), TypeError, "argument 'max_ticks': 'float' object cannot be interpreted as an integer"),
    ],
)
def test_conversion_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message
    if error is TypeError and message.startswith("argument"):
        assert isinstance(raised.value.__cause__, TypeError)
        assert message.endswith(str(raised.value.__cause__))


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: SCENE.add_path(), "Scene.add_path() missing 1 required positional argument: 'points'"),
        (lambda: SCENE.add_path([], None, 1.0, None, False, None, "b", "r", "n", 1),
         "Scene.add_path() takes from 1 to 9 positional arguments but 10 were given"),
        (lambda: SCENE.add_path([], bogus=1), "Scene.add_path() got an unexpected keyword argument 'bogus'"),
        (lambda: SCENE.add_path([], points=[]), "Scene.add_path() got multiple values for argument 'points'"),
        (lambda: SCENE.end_group(1), "Scene.end_group() takes 0 positional arguments but 1 was given"),
        (lambda: core.nice_ticks(), "nice_ticks() missing 2 required positional arguments: 'vmin' and 'vmax'"),
        (lambda: SCENE.begin_group(1, 2, 3), "Scene.begin_group() missing 3 required positional arguments: 'd', 'e', and 'f'"),
        (lambda: core.Scene(1), "Scene() missing 1 required positional argument: 'height'"),
    ],
)
def test_arity_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_a_failed_conversion_leaves_the_scene_unchanged():
    scene = core.Scene(20, 20)
    with pytest.raises(OverflowError):
        scene.add_path([(0, 0), (20, 0), (20, 20)], fill_color=(0, 0, 0, 255), stroke_color=(1, 2, 3, 300))
    with pytest.raises(TypeError):
        scene.begin_group(1, 0, 0, 1, 0, 0, opacity="x")
    scene.add_path([(0, 0), (5, 0), (5, 5)], fill_color=(255, 0, 0, 255))
    scene.end_group()  # no group was opened by the failed call
    reference = core.Scene(20, 20)
    reference.add_path([(0, 0), (5, 0), (5, 5)], fill_color=(255, 0, 0, 255))
    assert scene.to_png() == reference.to_png()


def test_bool_kinds():
    scene = core.Scene(4, 4)
    scene.add_path([(0, 0), (4, 0), (4, 4)], fill_color=(0, 0, 0, 255), close=np.bool_(True))
    assert scene.to_png(transparent=np.True_) == scene.to_png(transparent=True)
    with pytest.raises(TypeError):
        scene.to_png(transparent=np.int64(1))


def test_float_kind_accepts_index_and_float_conversions():
    class Half:
        def __float__(self):
            return 0.5

    assert core.Scene(Half(), 2**3).to_png(dpi=np.float32(72)) == core.Scene(0.5, 8).to_png(dpi=72)


VALUES = [3.5, -1.0, 7.25, 0.0, 2.0]


@pytest.mark.parametrize(
    "values",
    [
        np.array(VALUES),
        VALUES,
        array.array("d", VALUES),
        np.array([0.0] + VALUES)[1:],  # offset: still aligned? then the one-copy route
        np.array(VALUES, dtype=">f8"),  # foreign byte order: read element by element
        np.array(VALUES, dtype=np.float32),
        np.repeat(np.array(VALUES), 2)[::2],  # non-contiguous slice
        tuple(VALUES),
        memoryview(array.array("d", VALUES)),
    ],
)
def test_numeric_array_routes_agree(values):
    assert core.data_range(values) == core.data_range(list(VALUES))


def test_numeric_array_of_ints():
    assert core.data_range([3, -1, 7]) == core.data_range([3.0, -1.0, 7.0])


def test_numeric_array_is_copied():
    values = np.array(VALUES)
    first = core.data_range(values)
    values[:] = 100.0
    assert core.data_range(np.array(VALUES)) == first


@skip_if_sanitized
def test_bytearray_copy_that_runs_out_of_memory_raises_memory_error():
    out = run_python("""
        import resource
        import _kestrine_core as core
        lut = bytearray(300_000_000)
        with open("/proc/self/status") as status:
            vm = next(int(line.split()[1]) for line in status if line.startswith("VmSize"))
        limit = (vm + 100_000) * 1024  # room for 100 MB more: not for a copy of the buffer
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            core.map_colors([], lut, 0, 1, "linear")
        except MemoryError:
            print("MemoryError")
    """)
    assert out.strip() == "MemoryError"


@pytest.mark.parametrize("call", [
    lambda: core.data_range(range(2**62)),
    lambda: core.gaussian_kde(range(2**62), [0.0], 1.0),
    lambda: core.perceptual_uniformity(range(2**61)),
    lambda: core.Scene(10, 10).add_path(range(2**62)),
    lambda: core.map_colors([], range(2**62), 0, 1, "linear"),
])
def test_sequences_too_long_for_memory_fail_before_reading(call):
    with pytest.raises(MemoryError, match="items"):
        call()


def test_long_sequences_grow_past_the_reserved_length():
    values = [float(k % 1000) for k in range(3_000_000)]
    values[2_500_000] = -5.0
    assert core.data_range(values) == (-5.0, 999.0)
    assert core.data_range(iter_as_sequence(values)) == (-5.0, 999.0)


class iter_as_sequence:
    """A sequence whose length hint understates its length."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return 3

    def __getitem__(self, index):
        return self.items[index]


def test_module_executed_again_keeps_its_classes():
    out = run_python("""
        import sys
        import _kestrine_core as first
        del sys.modules["_kestrine_core"]
        import _kestrine_core as second
        assert second is not first
        for name in ("Scene", "Rect", "AxesLayout", "Layout", "PanicException"):
            assert getattr(second, name) is getattr(first, name), name
        layout = first.solve_layout(400, 300, 1, 1, [])
        assert isinstance(layout, second.Layout)
        assert isinstance(layout.axes[0].plot, second.Rect)
        assert isinstance(second.Scene(1, 1), first.Scene)
        print("ok")
    """)
    assert out.strip() == "ok"


def test_panic_exception_is_exposed_and_not_an_ordinary_error():
    assert issubclass(core.PanicException, BaseException)
    assert not issubclass(core.PanicException, Exception)
    # a broken invariant unless the raising site says it is the interface's contract
    assert core.PanicException("x").internal is True
