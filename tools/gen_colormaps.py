#!/usr/bin/env python3
"""Writes src/color/colormap_data.cpp: the colormap tables and palettes of the registry.

The module carries the colormaps as constant bytes and depends on no Python package. This
script reads the published colormap data once, from the packages that publish it, and samples
it to the registry's table format. It is run by hand in a throwaway environment:

    python3 -m venv /tmp/gen-venv
    /tmp/gen-venv/bin/pip install matplotlib cmocean colorcet seaborn
    /tmp/gen-venv/bin/python tools/gen_colormaps.py

Sources: matplotlib (3.10 or newer) for the ColorBrewer schemes, the classic maps of scientific
plotting and the newer uniform maps; cmocean for cmo_*; colorcet for cet_* and the Glasbey sets;
seaborn for sns_*. Only their data is read: segment tables, channel formulas, colour lists and
palette texts. The generated file names the version of each package it was read from.

Sampling. Entry i of a table is the colormap at x = i / 255, each component times 255 rounded
to the nearest integer (halves up, see to_byte). How a map is evaluated at x depends on how
its data is published:
  - segment tables (x, y_left, y_right) per channel: linear between breakpoints; exactly at a
    breakpoint the value approaching from the left (y_left) counts, at x = 0 the first y_right;
  - channel functions: the function at x, clipped to [0, 1];
  - colour lists: the colours as evenly spaced stops (or at their given positions), linear
    between them;
  - listed colours (a lookup table of N entries): entry min(floor(x * N), N - 1), so a 256-entry
    list is taken as it stands and a 510-entry list (twilight) gives every other entry.
The cmocean and colorcet maps are published as colour lists (256 colours, 512 for curl and
delta), so their tables are the evenly spaced stops above; a 256-colour list comes out as it
stands. Palettes keep their published colours: floats rounded as above, hex texts as written
(colorcet publishes its Glasbey sets as hex texts).
"""

import importlib.metadata
import math
import pathlib
import re
import sys

import cmocean
import colorcet
import numpy as np
import seaborn.palettes
from matplotlib import _cm, _cm_listed

TABLE_ENTRIES = 256
# In byte units: far above the float noise of evaluating a segment or formula (~1e-12), far
# below the distance from a half of any value the published data really holds.
TIE_TOLERANCE = 1e-9
# Six colours a line keeps the generated source within 100 columns.
BYTES_PER_LINE = 18
SOURCE_DIR = pathlib.Path(__file__).resolve().parent.parent / "src" / "color"
OUTPUT = SOURCE_DIR / "colormap_data.cpp"
HEADER = SOURCE_DIR / "colormap_data.h"

CATEGORIES = {
    "perceptually_uniform": ["cividis", "inferno", "magma", "plasma", "viridis"],
    "sequential": [
        "Blues", "BuGn", "BuPu", "GnBu", "Grays", "Greens", "Greys", "OrRd", "Oranges", "PuBu",
        "PuBuGn", "PuRd", "Purples", "RdPu", "Reds", "Wistia", "YlGn", "YlGnBu", "YlOrBr",
        "YlOrRd", "afmhot", "autumn", "binary", "bone", "cet_bgy", "cet_bgyw", "cet_blues",
        "cet_bmw", "cet_bmy", "cet_dimgray", "cet_fire", "cet_gouldian", "cet_gray", "cet_kb",
        "cet_kbc", "cet_kbgyw", "cet_kg", "cet_kgy", "cet_kr", "cmo_algae", "cmo_amp",
        "cmo_deep", "cmo_dense", "cmo_gray", "cmo_haline", "cmo_ice", "cmo_matter", "cmo_oxy",
        "cmo_rain", "cmo_solar", "cmo_speed", "cmo_tempo", "cmo_thermal", "cmo_turbid", "cool",
        "copper", "gist_gray", "gist_grey", "gist_heat", "gist_yarg", "gist_yerg", "gray",
        "grays", "grey", "hot", "pink", "spring", "summer", "winter",
    ],
    "diverging": [
        "BrBG", "PRGn", "PiYG", "PuOr", "RdBu", "RdGy", "RdYlBu", "RdYlGn", "Spectral", "berlin",
        "bwr", "cet_bjy", "cet_bkr", "cet_bky", "cet_bwy", "cet_coolwarm", "cet_cwr", "cet_gwv",
        "cmo_balance", "cmo_curl", "cmo_delta", "cmo_diff", "cmo_tarn", "coolwarm", "managua",
        "seismic", "vanimo",
    ],
    "cyclic": ["cet_colorwheel", "cet_isolum", "cmo_phase", "hsv", "twilight",
               "twilight_shifted"],
    "miscellaneous": [
        "CMRmap", "brg", "cet_rainbow", "cet_rainbow4", "cmo_topo", "cubehelix", "flag",
        "gist_earth", "gist_ncar", "gist_rainbow", "gist_stern", "gnuplot", "gnuplot2", "jet",
        "nipy_spectral", "ocean", "prism", "rainbow", "terrain", "turbo",
    ],
}
CATEGORY_CONSTANTS = {
    "perceptually_uniform": "ColormapCategory::PerceptuallyUniform",
    "sequential": "ColormapCategory::Sequential",
    "diverging": "ColormapCategory::Diverging",
    "cyclic": "ColormapCategory::Cyclic",
    "miscellaneous": "ColormapCategory::Miscellaneous",
}
# Names that share the stored table of another name.
ALIASES = {
    "Grays": "Greys",
    "grays": "Greys",
    "grey": "gray",
    "gist_grey": "gist_gray",
    "gist_yerg": "gist_yarg",
}

MATPLOTLIB_PALETTES = ["Accent", "Dark2", "Paired", "Pastel1", "Pastel2", "Set1", "Set2",
                       "Set3", "okabe_ito", "tab10", "tab20", "tab20b", "tab20c"]
GLASBEY_PALETTES = ["glasbey", "glasbey_cool", "glasbey_dark", "glasbey_hv", "glasbey_light",
                    "glasbey_warm"]
SEABORN_PALETTES = ["bright", "colorblind", "dark", "deep", "muted", "pastel"]


def to_byte(value):
    """value x 255 to the nearest integer, halves up (values are never negative).

    Many published maps are exact formulas (2x - 1/2, 1/2 + x/2, ...) whose value x 255 lands
    exactly on a half; float evaluation leaves it a few ulps either side, which must not decide
    the byte. A genuine non-half value of the published data (at most seven significant digits,
    or a smooth function) lies much farther than TIE_TOLERANCE from a half.
    """
    scaled = float(value) * 255.0
    lower = math.floor(scaled)
    if abs(scaled - (lower + 0.5)) < TIE_TOLERANCE:
        return lower + 1
    return math.floor(scaled + 0.5)


def sample_positions():
    return np.arange(TABLE_ENTRIES, dtype=np.float64) / (TABLE_ENTRIES - 1)


def sample_segments(rows, xs):
    """One channel of a segment table [(x, y_left, y_right), ...] at the positions xs."""
    bx = [float(r[0]) for r in rows]
    left = [float(r[1]) for r in rows]
    right = [float(r[2]) for r in rows]
    values = []
    for x in xs:
        if x <= bx[0]:
            values.append(right[0])
            continue
        if x >= bx[-1]:
            values.append(left[-1])
            continue
        k = next(j for j in range(1, len(bx)) if bx[j] >= x)
        t = (x - bx[k - 1]) / (bx[k] - bx[k - 1])
        values.append(right[k - 1] + t * (left[k] - right[k - 1]))
    return np.clip(np.array(values), 0.0, 1.0)


def sample_channel(channel, xs):
    if callable(channel):
        return np.clip(np.asarray(channel(xs), dtype=np.float64) * np.ones_like(xs), 0.0, 1.0)
    return sample_segments(channel, xs)


def sample_segment_data(data):
    xs = sample_positions()
    channels = [sample_channel(data[c], xs) for c in ("red", "green", "blue")]
    return list(zip(*channels))


def sample_color_list(colors):
    """Colours as stops: evenly spaced, or (position, colour) pairs."""
    if isinstance(colors[0][1], (tuple, list)):
        positions = [float(p) for p, _ in colors]
        rgb = [c for _, c in colors]
    else:
        positions = list(np.linspace(0.0, 1.0, len(colors)))
        rgb = colors
    xs = sample_positions()
    channels = []
    for c in range(3):
        rows = [(p, col[c], col[c]) for p, col in zip(positions, rgb)]
        channels.append(sample_segments(rows, xs))
    return list(zip(*channels))


def sample_listed(colors):
    count = len(colors)
    return [colors[min(i * count // (TABLE_ENTRIES - 1), count - 1)]
            for i in range(TABLE_ENTRIES)]


def colorcet_data(alias):
    """The published float list behind a colorcet short name (aliases map full names to them)."""
    full = [name for name, short in colorcet.aliases.items() if alias in short]
    if len(full) != 1:
        sys.exit(f"colorcet name {alias!r} resolves to {full}")
    return getattr(colorcet, full[0])


def published_colormap(name):
    """The colormap's published data sampled to 256 (r, g, b) floats."""
    if name.startswith("cet_"):
        return sample_color_list(colorcet_data(name[len("cet_"):]))
    if name.startswith("cmo_"):
        path = pathlib.Path(cmocean.__file__).parent / "rgb" / f"{name[len('cmo_'):]}-rgb.txt"
        return sample_color_list([tuple(row) for row in np.loadtxt(path)])
    listed = getattr(_cm_listed, f"_{name}_data", None)
    if listed is not None:
        return sample_listed(listed)
    data = _cm.datad[name]
    if isinstance(data, dict):
        return sample_segment_data(data)
    return sample_color_list(data)


def table_bytes(name):
    samples = published_colormap(name)
    if len(samples) != TABLE_ENTRIES:
        sys.exit(f"{name}: {len(samples)} samples")
    return [to_byte(v) for rgb in samples for v in rgb[:3]]


def hex_bytes(text):
    text = text.lstrip("#")
    return [int(text[k:k + 2], 16) for k in (0, 2, 4)]


def published_palettes():
    """(name, [byte, ...]) in registry order."""
    palettes = {}
    for name in MATPLOTLIB_PALETTES:
        palettes[name] = [to_byte(v) for rgb in _cm.datad[name]["listed"] for v in rgb[:3]]
    for name in GLASBEY_PALETTES:
        palettes[f"cet_{name}"] = [b for text in colorcet.palette[name] for b in hex_bytes(text)]
    for name in SEABORN_PALETTES:
        texts = seaborn.palettes.SEABORN_PALETTES[name]
        palettes[f"sns_{name}"] = [b for text in texts for b in hex_bytes(text)]
    return sorted(palettes.items(), key=lambda item: item[0].encode())


def registry_rows():
    """(name, category) in ascending byte order of the names."""
    rows = [(name, category) for category, names in CATEGORIES.items() for name in names]
    return sorted(rows, key=lambda row: row[0].encode())


def byte_lines(values, per_line):
    return [" " * 4 + ", ".join(str(v) for v in values[k:k + per_line]) + ","
            for k in range(0, len(values), per_line)]


# The packages whose data the tables hold. matplotlib's tables are read from private modules,
# which may change shape between releases, so the generated file names the versions it came from.
SOURCE_PACKAGES = ("matplotlib", "cmocean", "colorcet", "seaborn")


def source_versions():
    return ", ".join(f"{name} {importlib.metadata.version(name)}" for name in SOURCE_PACKAGES)


def write_source(rows, tables, palettes):
    table_names = list(tables)
    offsets = {name: index * TABLE_ENTRIES * 3 for index, name in enumerate(table_names)}
    out = [
        "// Generated by tools/gen_colormaps.py from the published colormap and palette data;",
        "// edit the generator, not this file.",
        f"// Read from {source_versions()}.",
        '#include "color/colormap_data.h"',
        "",
        "namespace kestrine::color::data {",
        "",
        "const std::array<uint8_t, kColormapBlockBytes> kColormapBlock = {",
    ]
    for name in table_names:
        out.append(f"    // {name}, offset {offsets[name]}")
        out.extend(byte_lines(tables[name], BYTES_PER_LINE))
    out += ["};", "", "const std::array<ColormapEntry, kColormapCount> kColormapEntries = {{"]
    for name, category in rows:
        stored = ALIASES.get(name, name)
        out.append(f'    {{"{name}", {offsets[stored]}, {CATEGORY_CONSTANTS[category]}}},')
    out += ["}};", ""]

    first = 0
    palette_rows = []
    out.append("const std::array<uint8_t, kPaletteBlockBytes> kPaletteBlock = {")
    for name, values in palettes:
        out.append(f"    // {name}")
        out.extend(byte_lines(values, BYTES_PER_LINE))
        palette_rows.append((name, first, len(values) // 3))
        first += len(values)
    out += ["};", "", "const std::array<PaletteEntry, kPaletteCount> kPaletteEntries = {{"]
    for name, start, count in palette_rows:
        out.append(f'    {{"{name}", {start}, {count}}},')
    out += ["}};", "", "}  // namespace kestrine::color::data", ""]
    OUTPUT.write_text("\n".join(out))


def declared_sizes():
    """The array sizes colormap_data.h declares: the data must fill them exactly, since a short
    initializer would compile and leave zeros."""
    header = HEADER.read_text()
    sizes = {}
    for key in ("kColormapCount", "kDistinctTables", "kPaletteCount", "kPaletteColors"):
        match = re.search(rf"\b{key} = (\d+);", header)
        if match is None:
            sys.exit(f"{HEADER}: no {key}")
        sizes[key] = int(match.group(1))
    return sizes


def check_sizes(rows, tables, palettes):
    found = {
        "kColormapCount": len(rows),
        "kDistinctTables": len(tables),
        "kPaletteCount": len(palettes),
        "kPaletteColors": sum(len(values) // 3 for _, values in palettes),
    }
    declared = declared_sizes()
    if found != declared:
        sys.exit(f"the data has {found}, {HEADER.name} declares {declared}")


def main():
    rows = registry_rows()
    stored = [name for name, _ in rows if name not in ALIASES]
    tables = {name: table_bytes(name) for name in stored}
    palettes = published_palettes()
    check_sizes(rows, tables, palettes)
    write_source(rows, tables, palettes)
    print(f"{OUTPUT}: {len(rows)} names, {len(tables)} tables, {len(palettes)} palettes")


if __name__ == "__main__":
    main()
