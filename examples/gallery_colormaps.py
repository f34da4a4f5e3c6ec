"""Gallery page of the colormap and palette registry.

Every registered colormap is drawn as a strip, grouped by category, beside its name, its
perceptual uniformity and its worst colour-vision-deficiency safety ratio; every palette is
drawn as a row of swatches. The module draws no text yet, so the names and figures are HTML
text and each strip or swatch row is a PNG rendered by the module from a scene of filled
rectangles.

    python examples/gallery_colormaps.py out/gallery
"""

import html
import pathlib

import _kestrine_core as core
from gallery_files import run_alone, write_figure

CATEGORY_ORDER = ["perceptually_uniform", "sequential", "diverging", "cyclic", "miscellaneous"]
CVD_KINDS = ["protanopia", "deuteranopia", "tritanopia"]
IMAGE_DIR = "colormaps"
PAGE = "colormaps.html"
SHEET = "colormap_sheet.png"

# Page units are points; at 72 dpi one point is one pixel, so one table entry is one pixel
# column and rectangle edges fall on pixel edges (no anti-aliased seams between entries).
DPI = 72.0
STRIP_HEIGHT = 24
SWATCH = 24  # side of a palette swatch
WIDE_SWATCH = 12  # side of a swatch in the 256-colour palettes
WIDE_COLUMNS = 32
SHEET_STRIP_HEIGHT = 10
SHEET_CATEGORY_GAP = 8


def add_rect(scene, x, y, w, h, rgb):
    points = [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]
    scene.add_path(points, fill_color=(*rgb, 255), close=True)


def add_strip(scene, table, y, height):
    for i, rgb in enumerate(table):
        add_rect(scene, i, y, 1, height, rgb)


def strip_png(table):
    scene = core.Scene(len(table), STRIP_HEIGHT)
    add_strip(scene, table, 0, STRIP_HEIGHT)
    return scene.to_png(dpi=DPI)


def swatch_png(colors):
    if len(colors) <= WIDE_COLUMNS:
        size, columns = SWATCH, len(colors)
    else:
        size, columns = WIDE_SWATCH, WIDE_COLUMNS
    rows = -(-len(colors) // columns)
    scene = core.Scene(columns * size, rows * size)
    for k, rgb in enumerate(colors):
        add_rect(scene, (k % columns) * size, (k // columns) * size, size, size, rgb)
    return scene.to_png(dpi=DPI)


def sheet_scene(groups):
    """All strips on one page, category after category."""
    count = sum(len(names) for _, names in groups)
    height = count * SHEET_STRIP_HEIGHT + (len(groups) - 1) * SHEET_CATEGORY_GAP
    scene = core.Scene(256, height)
    y = 0
    for _, names in groups:
        for name in names:
            add_strip(scene, core.colormap_table(name), y, SHEET_STRIP_HEIGHT)
            y += SHEET_STRIP_HEIGHT
        y += SHEET_CATEGORY_GAP
    return scene


def worst_cvd(table):
    """(ratio, kind) of the deficiency that loses the most distinguishability."""
    return min((core.cvd_safety_ratio(table, kind), kind) for kind in CVD_KINDS)


def colormap_rows(groups, out_dir):
    rows = []
    for category, names in groups:
        for name in names:
            table = core.colormap_table(name)
            image = f"{IMAGE_DIR}/{name}.png"
            (out_dir / image).write_bytes(strip_png(table))
            ratio, kind = worst_cvd(table)
            rows.append(
                "<tr>"
                f'<td><img src="{image}" alt="{html.escape(name)}"></td>'
                f"<td><code>{html.escape(name)}</code></td>"
                f"<td>{category.replace('_', ' ')}</td>"
                f'<td class="num">{core.perceptual_uniformity(table):.3f}</td>'
                f'<td class="num">{ratio:.3f}</td><td>{kind}</td>'
                "</tr>")
    return rows


def palette_rows(out_dir):
    rows = []
    for name in core.list_palettes():
        colors = core.categorical_palette(name)
        image = f"{IMAGE_DIR}/palette_{name}.png"
        (out_dir / image).write_bytes(swatch_png(colors))
        rows.append(
            "<tr>"
            f"<td><code>{html.escape(name)}</code></td><td class=\"num\">{len(colors)}</td>"
            f'<td><img src="{image}" alt="{html.escape(name)}"></td>'
            "</tr>")
    return rows


def page(colormap_rows_html, palette_rows_html):
    return "\n".join([
        "<!DOCTYPE html>",
        '<html lang="en"><head><meta charset="utf-8"><title>Colormaps and palettes</title>',
        "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
        "td,th{padding:2px 10px;text-align:left}td.num{text-align:right}"
        "img{display:block}</style></head><body>",
        "<h1>Colormaps and palettes</h1>",
        f"<h2>Colormaps ({len(colormap_rows_html)})</h2>",
        "<p>Uniformity: coefficient of variation of the CAM16-UCS steps along the table "
        "(0 is perfectly even). CVD safety: the smallest ratio, over protanopia, deuteranopia "
        "and tritanopia, of the worst-case distinguishability kept under the deficiency "
        "(1 is unaffected).</p>",
        "<table><tr><th>Strip</th><th>Name</th><th>Category</th><th>Uniformity</th>"
        "<th>Worst CVD safety</th><th>under</th></tr>",
        *colormap_rows_html,
        "</table>",
        f"<h2>Palettes ({len(palette_rows_html)})</h2>",
        "<table><tr><th>Name</th><th>Colours</th><th>Swatches</th></tr>",
        *palette_rows_html,
        "</table>",
        "</body></html>",
        "",
    ])


def figures(out_dir: pathlib.Path) -> list[tuple[str, str]]:
    out_dir = pathlib.Path(out_dir)
    (out_dir / IMAGE_DIR).mkdir(parents=True, exist_ok=True)
    groups = [(category, core.list_colormaps(category)) for category in CATEGORY_ORDER]
    (out_dir / PAGE).write_text(page(colormap_rows(groups, out_dir), palette_rows(out_dir)),
                                encoding="utf-8")
    sheet_title = "All colormaps by category"
    write_figure(out_dir, SHEET, sheet_scene(groups), DPI, sheet_title)
    return [
        ("Colormaps and palettes: strips, uniformity and CVD safety", PAGE),
        (sheet_title, SHEET),
    ]


if __name__ == "__main__":
    run_alone(figures)
