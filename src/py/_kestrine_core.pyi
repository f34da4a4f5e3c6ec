"""Native core of a plotting package: scenes and their export, colour science, plot numerics."""

from collections.abc import Buffer, Container, Sequence
from typing import Literal, Self, TypeAlias, final

# (r, g, b, a), each 0 to 255, straight alpha.
_Color: TypeAlias = tuple[int, int, int, int]
# An sRGB colour as three bytes.
_Rgb: TypeAlias = tuple[int, int, int]
_Triple: TypeAlias = tuple[float, float, float]
_Extent: TypeAlias = tuple[float, float]
# A one-dimensional float64 buffer (a NumPy array, array('d')) is copied in one piece;
# anything else is read item by item. Arrays that go together (xs and ys, positions and their
# colours) but differ in length are cut to the shortest. A NumPy masked array is read through its
# data, without its mask. A bytearray resized by another thread during a call can be read torn on
# the free-threaded 3.13, as its own bytes(ba) can.
_Floats: TypeAlias = Buffer | Sequence[float]
_Bytes: TypeAlias = bytes | bytearray | Sequence[int]
# A one-dimensional buffer of 64-bit integers is copied in one piece; anything else is read
# item by item.
_Counts: TypeAlias = Buffer | Sequence[int]
# Buffers are read in one copy and refused when their layout does not fit. Points: a C-contiguous
# float64 array shaped (n, 2). Colours: a C-contiguous uint8 array shaped (n, 4) (RGBA) or (n, 3)
# (RGB, drawn opaque), or packed RGBA bytes. Tables: uint8 shaped (n, 3), or packed RGB bytes.
_Points: TypeAlias = Buffer | Sequence[tuple[float, float]]
_Colors: TypeAlias = Buffer | Sequence[_Color]
_RgbTable: TypeAlias = Buffer | Sequence[_Rgb]
# Unknown names fall back to the defaults instead of failing, so these catch typos.
_Cap: TypeAlias = Literal["butt", "round", "square"]
_Join: TypeAlias = Literal["miter", "round", "bevel"]
_FillRule: TypeAlias = Literal["nonzero", "evenodd"]
_InterpSpace: TypeAlias = Literal["oklab", "lab", "linear", "srgb"]
_ColormapCategory: TypeAlias = Literal[
    "perceptually_uniform", "sequential", "diverging", "cyclic", "miscellaneous"
]
_CvdKind: TypeAlias = Literal["protanopia", "deuteranopia", "tritanopia"]
_MathFontset: TypeAlias = Literal["sans", "stix"]
_Reduction: TypeAlias = Literal["count", "sum", "mean", "min", "max", "any"]
# Read where they lie, for aggregate_points: float64 or float32 (integers of any width for
# categories), one-dimensional with any stride or C-contiguous of any shape (read flat); a
# sequence without a buffer is read item by item.
_Column: TypeAlias = Buffer | Sequence[float]
# (title_h, xlabel_h, ylabel_w, x_tick_h, y_tick_w, cbar_w, cbar_h, left_pad_w, right_pad_w)
_CellBands: TypeAlias = tuple[float, float, float, float, float, float, float, float, float]

# The package version, as pyproject.toml gives it.
__version__: str

@final
class Scene:
    """A scene under construction, in page points with y pointing down."""

    def __new__(cls, width: float, height: float) -> Self: ...
    def add_path(
        self,
        points: _Points,
        stroke_color: _Color | None = None,
        stroke_width: float = 1.0,
        fill_color: _Color | None = None,
        close: bool = False,
        dash: Sequence[float] | None = None,
        cap: _Cap = "butt",
        join: _Join = "round",
        fill_rule: _FillRule = "nonzero",
    ) -> None:
        """Append a path through the (x, y) points, optionally closed, filled and stroked.

        points may also be an (n, 2) float64 array, copied in one piece."""
    def add_paths(
        self,
        points: _Points,
        offsets: _Counts,
        stroke_color: _Color | None = None,
        stroke_width: float = 1.0,
        fill_colors: _Colors | None = None,
        close: bool = False,
        dash: Sequence[float] | None = None,
        cap: _Cap = "butt",
        join: _Join = "round",
        fill_rule: _FillRule = "nonzero",
    ) -> None:
        """Append many paths at once: path k runs through points[offsets[k]:offsets[k + 1]],
        drawn exactly as add_path draws it alone.

        points is an (n, 2) float64 array (or a sequence of (x, y) tuples); offsets starts at
        0, never decreases and ends at n, one entry more than there are paths. fill_colors
        holds one colour per path or one for all, as an (m, 4) or (m, 3) uint8 array or (r, g,
        b, a) tuples; without it nothing is filled. The stroke options apply to every path."""
    def begin_group(
        self,
        a: float,
        b: float,
        c: float,
        d: float,
        e: float,
        f: float,
        clip: tuple[float, float, float, float] | None = None,
        opacity: float = 1.0,
        clip_circle: tuple[float, float, float] | None = None,
    ) -> None:
        """Open a group with the transform (a, b, c, d, e, f), an optional clip rectangle
        (x, y, w, h) or clip circle (cx, cy, r), and a group opacity."""
    def end_group(self) -> None:
        """Close the innermost open group. Does nothing when no group is open."""
    def add_line_xform(
        self,
        xs: _Floats,
        ys: _Floats,
        ax: float,
        bx: float,
        ay: float,
        by: float,
        stroke_color: _Color,
        stroke_width: float = 1.0,
        dash: Sequence[float] | None = None,
        cap: _Cap = "round",
        join: _Join = "round",
        simplify: bool = True,
        simplify_threshold: float = 0.1,
        x_scale: str = "linear",
        y_scale: str = "linear",
    ) -> None:
        """Append the data line through (xs[i], ys[i]) as one stroked path."""
    def add_band_xform(
        self,
        seq: _Floats,
        lo: _Floats,
        hi: _Floats,
        ax: float,
        bx: float,
        ay: float,
        by: float,
        fill_color: _Color,
        swap_axes: bool = False,
        x_scale: str = "linear",
        y_scale: str = "linear",
    ) -> None:
        """Append the filled region between lo and hi along seq."""
    def add_markers_xform(
        self,
        xs: _Floats,
        ys: _Floats,
        ax: float,
        bx: float,
        ay: float,
        by: float,
        marker: str,
        diameter: float,
        fill_color: _Color,
        edge_color: _Color | None = None,
        edge_width: float = 1.0,
        x_scale: str = "linear",
        y_scale: str = "linear",
    ) -> None:
        """Append a scatter series of one marker shape at the points (xs[i], ys[i])."""
    def add_markers_xform_colored(
        self,
        xs: _Floats,
        ys: _Floats,
        ax: float,
        bx: float,
        ay: float,
        by: float,
        marker: str,
        diameter: float,
        colors: _Colors,
        edge_color: _Color | None = None,
        edge_width: float = 1.0,
        x_scale: str = "linear",
        y_scale: str = "linear",
    ) -> None:
        """Append a scatter series whose markers are each filled with their own colour.

        colors holds one colour per point: (r, g, b, a) tuples, an (n, 4) or (n, 3) uint8 array
        (RGBA, or RGB drawn opaque) or packed RGBA bytes such as map_colors_bytes gives."""
    def add_image(
        self,
        rgba: _Bytes,
        width: int,
        height: int,
        x: float,
        y: float,
        w: float,
        h: float,
        flip_x: bool = False,
        flip_y: bool = False,
    ) -> None:
        """Append an image of width x height RGBA pixels (straight alpha, rows top to
        bottom) drawn on the rectangle (x, y, w, h)."""
    def add_colormapped_image(
        self,
        values: _Floats,
        width: int,
        height: int,
        vmin: float,
        vmax: float,
        lut: _Bytes,
        origin_upper: bool,
        x: float,
        y: float,
        w: float,
        h: float,
        norm: str = "linear",
        flip_x: bool = False,
    ) -> None:
        """Append a width x height field of values (row-major, data row 0 first), coloured
        through the 1024-byte RGBA lookup table lut under the norm ("linear", "log",
        "symlog", "symlog:<threshold>" or "logit") between vmin and vmax, and drawn on the
        rectangle (x, y, w, h)."""
    def to_png(self, dpi: float = 200.0, transparent: bool = False) -> bytes:
        """Render the scene and return the bytes of a PNG file."""
    def to_svg(self, dpi: float = ...) -> str:
        """Write the scene as an SVG 1.1 document and return it as a str; the default dpi is
        200.0.

        Raises ValueError when the page size is not positive and finite."""
    def to_pdf(
        self,
        tagged: bool = False,
        title: str | None = None,
        alt: str | None = None,
        dpi: float = ...,
    ) -> bytes:
        """Write the scene as a one-page PDF document and return its bytes; the default dpi
        is 200.0."""
    def _repr_mimebundle_(
        self, include: Container[str] | None = None, exclude: Container[str] | None = None
    ) -> tuple[dict[str, bytes], dict[str, dict[str, int]]]:
        """Return (data, metadata) for a notebook's display: the scene as a PNG under
        "image/png", rendered at twice the page's size in CSS pixels (192 dpi), with the page's
        size in CSS pixels (96 to the inch) as its width and height to show it at, so that it
        stays sharp on high-density screens.

        include and exclude, when not None, hold the MIME types the front end wants and those
        it does not; when they leave out image/png, both dicts are empty and nothing is
        rendered."""
    def add_text(
        self, x: float, y: float, text: str, size: float, color: _Color = ..., font: str = "body"
    ) -> None:
        """Append text with its baseline origin at (x, y), size points per em, in color (an
        (r, g, b, a) tuple; opaque black by default) and the face of the font selector.

        Text that mixes directions is split by the Unicode bidi algorithm and each
        directional run is shaped in its own direction and placed in display order. Colour
        glyphs (COLR, CBDT and sbix faces, such as emoji) draw in their own colours: their
        layers in the text colour take color, and its alpha applies to each glyph whole."""
    def measure_text(self, text: str, size: float, font: str = "body") -> float:
        """The advance width of text in points, shaped with the face of the font selector
        alone (without the fallback chain)."""
    def font_vmetrics(self, size: float, font: str = "body") -> tuple[float, float, float]:
        """The (ascent, descent, line_gap) of the face of the font selector at size, in
        points; ascent and descent are both positive."""
    def text_decorations(
        self, size: float, font: str = "body"
    ) -> tuple[float, float, float, float]:
        """The (underline_offset, underline_thickness, strikeout_offset,
        strikeout_thickness) of the face of the font selector at size, in points, offsets
        measured downward from the baseline."""
    def missing_glyphs(self, text: str, font: str = "body") -> list[str]:
        """The characters of text that neither the face of the font selector nor any face of
        the fallback chain has, each once, in order of first appearance. White space, control
        characters and directional formatting characters are never missing."""
    def add_math(
        self, x: float, y: float, text: str, size: float, color: _Color = ..., font: str = "body"
    ) -> None:
        """Append a label of plain text and TeX-like math between dollar signs, its left
        edge at x and its baseline at y, size points per em, in color (an (r, g, b, a)
        tuple; opaque black by default). The font selector chooses the body face and makes
        the math bold or italic."""
    def measure_math(
        self, text: str, size: float, font: str = "body"
    ) -> tuple[float, float, float]:
        """The (width, ascent, depth) of the label add_math would draw, in points: its
        advance width and its extent above and below the baseline."""
    def math_unknown_commands(self, text: str, size: float, font: str = "body") -> list[str]:
        """The names of the commands in the label's math that are not implemented (drawn as
        their own letters), in order, once per occurrence, so that a caller can warn about
        them."""
    def __reduce__(self) -> tuple[type[Scene], tuple[float, float], bytes]:
        """Return (Scene, (width, height), state) for pickle, state being the bytes of the
        whole scene: the drawn tree, the groups still open and each font file once.

        The state moves a scene between processes of the same version of this module; it is
        not an archive format, and another version refuses it with ValueError. Raises
        RuntimeError while the scene is being added to."""
    def __setstate__(self, state: _Bytes) -> None:
        """Replace the scene with the one that state, from __reduce__, describes.

        Raises ValueError, naming the byte where reading stopped, when state is truncated,
        corrupt or written by a different version of this module."""
    def __copy__(self) -> Scene:
        """A new scene with the same marks and open groups, sharing their immutable pixel and
        font buffers."""
    def __deepcopy__(self, memo: dict[int, object] | None) -> Scene:
        """The same as __copy__: the buffers a copy shares are immutable."""

@final
class Rect:
    """An axis-aligned rectangle (x, y, w, h) in points, returned by solve_layout."""

    @property
    def x(self) -> float:
        """Left edge, in points."""
    @property
    def y(self) -> float:
        """Top edge, in points (y points down)."""
    @property
    def w(self) -> float:
        """Width, in points."""
    @property
    def h(self) -> float:
        """Height, in points."""
    @property
    def x1(self) -> float:
        """Right edge, x + w."""
    @property
    def y1(self) -> float:
        """Bottom edge, y + h."""

@final
class AxesLayout:
    """Computed rectangles for one axes."""

    @property
    def cell(self) -> Rect:
        """The grid cell (or block of cells) of the axes."""
    @property
    def plot(self) -> Rect:
        """The plot area inside the cell."""
    @property
    def title(self) -> Rect:
        """The title band at the top of the cell."""
    @property
    def xlabel(self) -> Rect:
        """The x-axis label band."""
    @property
    def ylabel(self) -> Rect:
        """The y-axis label band at the left of the cell."""
    @property
    def x_tick(self) -> Rect:
        """The x tick-label band below the plot."""
    @property
    def y_tick(self) -> Rect:
        """The y tick-label band left of the plot."""
    @property
    def cbar(self) -> Rect:
        """The colorbar band, vertical or horizontal."""

@final
class Layout:
    """The full solved figure layout."""

    @property
    def axes(self) -> list[AxesLayout]:
        """One AxesLayout per axes."""
    @property
    def suptitle(self) -> Rect:
        """The figure title band."""
    @property
    def legend(self) -> Rect:
        """The legend band at the right of the figure."""

@final
class Grid:
    """An empty grid of width x height cells for aggregate_points to accumulate into.

    numpy.asarray(grid) views its cells without a copy, shaped (height, width), or (planes,
    height, width) for counts by category (one plane each) and means (the sums, then the counts):
    uint64 counts, float64 sums, means and extremes (NaN where empty), bool presence. Row 0 holds
    the lowest y. Grids pickle, and merge() combines two. A call that writes a grid while another
    thread writes or reads it fails with RuntimeError instead of waiting."""

    def __new__(
        cls, width: int, height: int, reduction: _Reduction = "count", category_count: int = 0
    ) -> Grid: ...
    @property
    def width(self) -> int:
        """Cells across."""
    @property
    def height(self) -> int:
        """Cells down."""
    @property
    def reduction(self) -> _Reduction:
        """What the cells hold: count, sum, mean, min, max or any."""
    @property
    def category_count(self) -> int:
        """The number of category planes of a count by category; 0 otherwise."""
    def merge(self, other: Grid | Buffer) -> None:
        """Combine other (a Grid or an array laid out as this one) into this grid: counts and
        sums add, extremes keep the extreme, presence ors."""
    def __reduce__(self) -> tuple[type[Grid], tuple[int, int, str, int], bytes]:
        """Pickle support."""
    def __setstate__(self, state: bytes) -> None:
        """Pickle support: the cells' bytes."""

class PanicException(BaseException):
    """An internal invariant of the module broke, or a failure the interface reports this way
    (a lookup table, value list or band table too short for the values, an empty list of stops,
    an animation export meeting a scene being added to); the message says which.

    internal is True for a broken invariant, which no input should cause, and False for the
    failures reported this way by contract."""
    internal: bool

def scenes_to_gif(
    scenes: Sequence[Scene], scale: float, delay_cs: int, infinite: bool = True
) -> bytes:
    """Encode a sequence of equally-sized [`Scene`]s as an animated GIF. `scale` = dpi/72
    (device pixels per point); `delay_cs` = per-frame delay in centiseconds; `infinite` loops
    forever vs. plays once.

    A scene that another thread is adding to raises PanicException ("Already mutably borrowed
    ..."), which derives from BaseException, not Exception."""
def scenes_to_apng(
    scenes: Sequence[Scene], dpi: float, delay_num: int, delay_den: int, infinite: bool = True
) -> bytes:
    """Encode a sequence of equally-sized [`Scene`]s as an animated PNG (full color, no palette
    quantization). `delay_num`/`delay_den` give the per-frame delay in seconds; `infinite` loops
    forever vs. plays once.

    A scene that another thread is adding to raises PanicException ("Already mutably borrowed
    ..."), which derives from BaseException, not Exception."""
def set_sans_serif(families: Sequence[str]) -> None:
    """Set the preferred sans-serif families, a sequence of family names tried in order for the
    body faces. An empty sequence restores the default list."""
def get_sans_serif() -> list[str]:
    """The preferred sans-serif families, or the default list (Arial, Helvetica, Liberation
    Sans) when none is set."""
def resolved_font_name() -> str:
    """The family name of the regular body face: the first preferred family installed on the
    host, or the embedded Liberation Sans."""
def resolved_font_variants() -> list[tuple[str, str]]:
    """The PostScript names of the four body faces, as (selector, name) pairs for "body",
    "body-bold", "body-italic" and "body-bolditalic"."""
def body_font_bytes() -> bytes:
    """The whole font file behind the regular body face, as bytes."""
def set_mathtext_fontset(name: _MathFontset) -> None:
    """Choose the math font set: "sans" (Fira Math) or "stix" (STIX Two Math). Any other name
    raises ValueError."""
def get_mathtext_fontset() -> _MathFontset:
    """The math font set, "sans" or "stix"."""
def set_strict(enabled: bool) -> None:
    """Turn strict mode on or off for the process. In strict mode the fallbacks the interface
    otherwise takes silently (unknown cap, join, fill rule, marker, scale and norm names, a font
    selector that names no face, arrays that go together cut to the shortest, a dpi that is not a
    positive number, an image buffer of the wrong size, groups never ended) raise ValueError
    naming the argument and what would have been used. KESTRINE_STRICT=1 in the environment
    turns it on as the module loads."""
def get_strict() -> bool:
    """Whether strict mode is on."""
def srgb_to_linear(rgb: _Rgb) -> _Triple:
    """Decode an sRGB byte triple to linear light: three floats in [0, 1]."""
def linear_to_srgb(rgb: _Triple) -> _Rgb:
    """Encode three linear-light floats as an sRGB byte triple."""
def srgb_to_xyz(rgb: _Rgb) -> _Triple:
    """CIE 1931 XYZ (D65, white Y = 1) of an sRGB byte triple, clamped to the white point."""
def xyz_to_srgb(xyz: _Triple) -> _Rgb:
    """The sRGB byte triple of an XYZ colour (D65, white Y = 1), clipped per channel."""
def srgb_to_lab(rgb: _Rgb) -> _Triple:
    """CIELAB (L*, a*, b*) of an sRGB byte triple under D65; L* in [0, 100], a* and b* in [-128,
    127]."""
def lab_to_srgb(lab: _Triple) -> _Rgb:
    """The sRGB byte triple of a CIELAB colour (D65), clipped per channel."""
def srgb_to_oklab(rgb: _Rgb) -> _Triple:
    """Oklab (L, a, b) of an sRGB byte triple; L in [0, 1], a and b unclamped."""
def oklab_to_srgb(lab: _Triple) -> _Rgb:
    """The sRGB byte triple of an Oklab colour; out-of-gamut input is clipped per channel."""
def srgb_to_oklch(rgb: _Rgb) -> _Triple:
    """Oklch (L, chroma, hue) of an sRGB byte triple, the hue in degrees in [0, 360)."""
def oklch_to_srgb(lch: _Triple) -> _Rgb:
    """The sRGB byte triple of an Oklch colour (hue in degrees); a negative chroma counts as 0."""
def srgb_to_cam16ucs(rgb: _Rgb) -> _Triple:
    """CAM16-UCS (J', M', h) of an sRGB byte triple, the hue in degrees in [0, 360)."""
def cam16ucs_to_srgb(ucs: _Triple) -> _Rgb:
    """The sRGB byte triple of a CAM16-UCS (J', M', h) colour, clipped per channel."""
def cam16ucs_distance(a: _Rgb, b: _Rgb) -> float:
    """Euclidean distance in CAM16-UCS between two sRGB byte triples."""
def simulate_cvd(rgb: _Rgb, kind: _CvdKind) -> _Rgb:
    """How a viewer with the deficiency kind ("protanopia", "deuteranopia" or "tritanopia") sees
    an sRGB byte triple, by the Machado 2009 model at full severity."""
def colormap_table(name: str) -> list[_Rgb] | None:
    """The registered colormap of that name as a list of 256 (r, g, b) tuples, entry 0 for the
    low end, or None if no such colormap is registered."""
def list_colormaps(category: _ColormapCategory | None = None) -> list[str]:
    """The registered colormap names in ascending byte order: all of them, or those of one
    category ("perceptually_uniform", "sequential", "diverging", "cyclic" or "miscellaneous")."""
def categorical_palette(name: str) -> list[_Rgb] | None:
    """The colours of the named categorical palette as a list of (r, g, b) tuples in palette
    order, or None if no such palette is registered."""
def list_palettes() -> list[str]:
    """The registered palette names in ascending byte order."""
def colormap_table_from_stops(
    stops: Sequence[tuple[float, _Rgb]], space: _InterpSpace
) -> list[_Rgb]:
    """A 256-entry colormap table from (position, (r, g, b)) stops, interpolated in the space
    "oklab", "lab", "linear" or "srgb" (any other name means oklab)."""
def colormap_rgba_lut(table: _RgbTable, alpha: float) -> bytes:
    """The 1024-byte RGBA lookup table of a 256-entry table, every entry with the alpha byte of
    the opacity alpha."""
def map_colors(values: _Floats, lut: _Bytes, vmin: float, vmax: float, norm: str) -> list[_Color]:
    """One (r, g, b, a) tuple per value: the lookup-table entry of the value normalised between
    vmin and vmax by the norm ("linear", "log", "symlog", "symlog:<t>", "logit")."""
def map_colors_bytes(
    values: _Floats, lut: _Bytes, vmin: float, vmax: float, norm: str, out: Buffer | None = None
) -> bytes | None:
    """The colours of map_colors as one bytes object of len(values) x 4 RGBA bytes, or written
    into out, a writable C-contiguous uint8 buffer of exactly that size (then None is
    returned).

    The result goes as it is to the colors of add_markers_xform_colored, and
    numpy.frombuffer(result, numpy.uint8).reshape(-1, 4) views it as an array."""
def perceptual_uniformity(table: _RgbTable) -> float:
    """Coefficient of variation of the CAM16-UCS steps between consecutive table entries: 0 for
    a perfectly even colormap, larger for uneven ones."""
def cvd_safety_ratio(table: _RgbTable, kind: _CvdKind) -> float:
    """How much of a table's smallest CAM16-UCS distance between 16 evenly sampled entries
    survives the deficiency kind, in [0, 1]; NaN for fewer than two entries."""
def data_range(values: _Floats) -> _Extent | None:
    """Return (min, max) over the finite values, or None when there are none."""
def positive_range(values: _Floats) -> _Extent | None:
    """Return (min, max) over the finite values greater than zero, or None."""
def paired_range(xs: _Floats, ys: _Floats) -> tuple[_Extent, _Extent] | None:
    """Return ((xmin, xmax), (ymin, ymax)) over the vertices whose two coordinates are both
    finite, or None."""
def offset_range(values: _Floats, offsets: _Floats, two_sided: bool = True) -> _Extent | None:
    """Return (min, max) over the finite values[i] + offsets[i] and, when two_sided, values[i] -
    offsets[i]; None when none is finite."""
def nice_ticks(vmin: float, vmax: float, max_ticks: int = 7) -> list[tuple[float, str]]:
    """Tick positions and labels for an axis from vmin to vmax (in either order), as a list of
    (value, label) tuples in ascending order."""
def histogram(
    values: _Floats, bins: int, range: _Extent | None = None, density: bool = False
) -> tuple[list[float], list[float]]:
    """Return (edges, counts) of max(bins, 1) equal-width bins over range or, without one, over
    the finite values."""
def hist2d(
    xs: _Floats, ys: _Floats, nx: int, ny: int, xlo: float, xhi: float, ylo: float, yhi: float
) -> list[float]:
    """Return the nx x ny counts of the points inside [xlo, xhi] x [ylo, yhi], row-major with x
    varying fastest."""
def hexbin(
    xs: _Floats, ys: _Floats, gridsize: int, xlo: float, xhi: float, ylo: float, yhi: float
) -> tuple[list[tuple[float, float, float]], float, float]:
    """Return (cells, sx, sy): a (cx, cy, count) triple for every cell of the two interleaved
    hexagon lattices, empty cells included, and the lattice spacings."""
def gaussian_kde(samples: Sequence[float], grid: Sequence[float], bandwidth: float) -> list[float]:
    """Return the Gaussian kernel density estimate of the samples at each grid point."""
def aggregate_points(
    xs: _Column,
    ys: _Column,
    width: int,
    height: int,
    x_range: _Extent,
    y_range: _Extent,
    reduction: _Reduction = "count",
    values: _Column | None = None,
    categories: Buffer | Sequence[int] | None = None,
    category_count: int = 0,
    x_scale: str = "linear",
    y_scale: str = "linear",
    out: Grid | Buffer | None = None,
) -> Grid | Buffer:
    """Aggregate the points (xs[i], ys[i]) into a width x height Grid over x_range x y_range.

    A point counts in the cell of column floor((f(x) - f(lo)) * (width / (f(hi) - f(lo)))), f
    the axis scale, and likewise for its row from the bottom of y_range up (row 0 holds the
    lowest y); the upper limits are closed. Points with a coordinate that is NaN, infinite or
    outside the ranges count nowhere, as do points whose value is NaN. reduction: count, any, or
    sum, mean, min or max of values. categories (integers in [0, category_count)) count each
    category on its own plane. With out (a Grid of the same layout, or an array shaped and typed
    as one) the points accumulate into it and out is returned; otherwise into a new Grid.

    All arrays must have the same length. Ranges must be finite, increasing and within the
    scale's domain; scale names are checked whatever the strict setting. Counts, presence and
    extremes do not depend on how the points are split into calls; sums and means are exact
    when the values' sums are exactly representable, and may otherwise differ in their last bits
    with the split and the number of workers."""
def aggregate_lines(
    xs: _Column,
    ys: _Column,
    width: int,
    height: int,
    x_range: _Extent,
    y_range: _Extent,
    offsets: _Counts | None = None,
    antialias: bool = False,
    x_scale: str = "linear",
    y_scale: str = "linear",
    out: Grid | Buffer | None = None,
) -> Grid | Buffer:
    """Aggregate polylines into a width x height Grid over x_range x y_range: each line adds 1 to
    every cell it passes through, once however often it returns there.

    Without offsets, ys holds the lines' y values over the shared xs: an (n, len(xs)) array, or
    its values flat. With offsets (as add_paths takes them: from 0 to len(xs), one entry more
    than there are lines), line k runs through the points offsets[k] to offsets[k + 1] of xs and
    ys. A point with a coordinate that is not finite breaks its line. Cells are placed as
    aggregate_points places them. With antialias the grid holds sums: each line adds to a cell
    the largest coverage its one-cell-wide anti-aliased pen gives it. With out (a Grid of the
    same layout, or an array shaped and typed as one) the lines accumulate into it and out is
    returned."""
def shade_grid(
    grid: Grid,
    lut: _Bytes | None = None,
    how: Literal["linear", "log", "cbrt", "eq_hist"] = "eq_hist",
    span: _Extent | None = None,
    min_alpha: int = 40,
    spread: int = 0,
    colors: _Colors | None = None,
) -> tuple[bytes, list[float]]:
    """Return (rgba, table_values): the Grid as width x height RGBA pixels for Scene.add_image
    (rows from the top of y_range down, empty cells transparent) and the data value at each
    entry of the table, for a colour bar.

    A cell's value (a mean's sum over its count, a count by category's total; counts, sums and
    presence are empty at 0) is placed along the table by how: linear, log, cbrt or eq_hist
    (histogram equalisation over the non-empty cells), between the ends of span or of the
    values. lut: RGBA bytes as colormap_rgba_lut gives, each non-empty cell's alpha at least
    min_alpha. A count by category takes colors instead, one per category, mixed by the cell's
    counts, its alpha min_alpha to 255 by its total; its table_values are empty. spread: empty
    cells within this many cells (0 to 64) take the colour of the highest cell among them.

    eq_hist is exact for counts (one step per count when the counts span fewer than 65,536
    values) and uses 65,536 equal bins over the span otherwise."""
def contour_lines(
    values: _Floats, w: int, h: int, levels: _Floats
) -> list[tuple[int, bool, list[tuple[float, float]]]]:
    """Return the iso-lines of a w x h row-major field as (level_index, closed, points) records,
    level by level."""
def contourf_image(
    values: _Floats, w: int, h: int, edges: _Floats, band_lut: _Bytes, upsample: int
) -> tuple[bytes, int, int]:
    """Return (rgba, width, height): the field upsampled bilinearly, each pixel coloured by its
    band between consecutive edges."""
def project3d(
    xs: _Floats,
    ys: _Floats,
    zs: _Floats,
    elev: float,
    azim: float,
    xmin: float,
    xspan: float,
    ymin: float,
    yspan: float,
    zmin: float,
    zspan: float,
    ccx: float,
    ccy: float,
    scx: float,
    scy: float,
    scale: float,
) -> tuple[list[float], list[float], list[float]]:
    """Return (device_x, device_y, depth) of the data points seen by an orthographic camera at
    elev and azim degrees."""
def cube_screen_bbox(elev: float, azim: float) -> tuple[float, float, float, float]:
    """Return (min_x, max_x, min_y, max_y), the box of the unit data cube's corners on the
    camera's screen plane (y up)."""
def solve_layout(
    width: float,
    height: float,
    nrows: int,
    ncols: int,
    cells: Sequence[_CellBands],
    outer_margin: float = 5.0,
    hspace: float = 0.0,
    wspace: float = 0.0,
    suptitle_h: float = 0.0,
    legend_w: float = 0.0,
    spans: Sequence[tuple[int, int, int, int]] | None = None,
    width_ratios: Sequence[float] | None = None,
    height_ratios: Sequence[float] | None = None,
) -> Layout:
    """Lay out a grid of axes on a page of width x height points in one pass and return a
    Layout."""
