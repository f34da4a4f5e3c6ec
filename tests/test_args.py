"""Argument conversion, arity errors, signatures and module registration."""
import array
import inspect
import sys
import sysconfig

import numpy as np
import pytest

import _kestrine_core as core
from address_limit import skip_if_sanitized
from helpers import run_python


def test_interpreter_lock_stays_disabled():
    if sysconfig.get_config_var("Py_GIL_DISABLED"):
        assert not sys._is_gil_enabled()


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


def test_scene_method_signatures():
    assert str(inspect.signature(core.Scene.add_path)) == (
        "(self, /, points, stroke_color=None, stroke_width=1.0, fill_color=None, close=False, "
        "dash=None, cap='butt', join='round', fill_rule='nonzero')"
    )
    scene = core.Scene(1, 1)
    assert str(inspect.signature(scene.to_png)) == "(dpi=200.0, transparent=False)"
    assert str(inspect.signature(scene.begin_group)) == (
        "(a, b, c, d, e, f, clip=None, opacity=1.0, clip_circle=None)"
    )
    assert str(inspect.signature(scene.add_line_xform)) == (
        "(xs, ys, ax, bx, ay, by, stroke_color, stroke_width=1.0, dash=None, cap='round', "
        "join='round', simplify=True, simplify_threshold=0.1, x_scale='linear', y_scale='linear')"
    )
    assert str(inspect.signature(scene.add_band_xform)) == (
        "(seq, lo, hi, ax, bx, ay, by, fill_color, swap_axes=False, x_scale='linear', "
        "y_scale='linear')"
    )
    for name, fill in [("add_markers_xform", "fill_color"), ("add_markers_xform_colored", "colors")]:
        assert str(inspect.signature(getattr(scene, name))) == (
            f"(xs, ys, ax, bx, ay, by, marker, diameter, {fill}, edge_color=None, edge_width=1.0, "
            "x_scale='linear', y_scale='linear')"
        )
    assert str(inspect.signature(scene.add_image)) == (
        "(rgba, width, height, x, y, w, h, flip_x=False, flip_y=False)"
    )
    assert str(inspect.signature(scene.add_colormapped_image)) == (
        "(values, width, height, vmin, vmax, lut, origin_upper, x, y, w, h, norm='linear', "
        "flip_x=False)"
    )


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


# The module functions in the order of the module's reference table.
def test_text_signatures():
    scene = core.Scene(1, 1)
    assert str(inspect.signature(scene.add_text)) == (
        "(x, y, text, size, color=Ellipsis, font='body')"
    )
    for name in ("measure_text", "missing_glyphs"):
        assert str(inspect.signature(getattr(scene, name))).endswith("font='body')")
    assert str(inspect.signature(scene.font_vmetrics)) == "(size, font='body')"
    assert str(inspect.signature(core.set_sans_serif)) == "(families)"
    assert str(inspect.signature(core.set_mathtext_fontset)) == "(name)"
    assert str(inspect.signature(core.resolved_font_variants)) == "()"


def test_math_signatures():
    scene = core.Scene(1, 1)
    assert str(inspect.signature(scene.add_math)) == "(x, y, text, size, color=Ellipsis, font='body')"
    for name in ("measure_math", "math_unknown_commands"):
        assert str(inspect.signature(getattr(scene, name))) == "(text, size, font='body')"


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
