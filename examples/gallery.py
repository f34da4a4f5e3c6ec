"""Draws the gallery: every page module's figures into one folder with an index.html.

    python examples/gallery.py out/gallery
"""

import html
import importlib
import pathlib
import sys
import time

import _kestrine_core as core

# Page modules beside this file, in the order the index shows them.
PAGES = [
    ("Scenes and raster export", "gallery_scenes"),
    ("Data lines, bands and markers", "gallery_marks"),
    ("Images and heatmaps", "gallery_images"),
    ("Plot numerics", "gallery_numerics"),
    ("Aggregation of big data", "gallery_aggregate"),
    ("Figure layout", "gallery_layout"),
    ("Text and fonts", "gallery_text"),
    ("Math labels", "gallery_math"),
    ("Colormaps and palettes", "gallery_colormaps"),
    ("Animations", "gallery_animation"),
]

# The formats gallery_files.write_figure writes beside a PNG figure, linked after its caption.
BESIDE = [".svg", ".pdf"]


def beside_links(out_dir, name):
    """Links to the files that hold the figure `name` in the formats of BESIDE."""
    links = []
    for suffix in BESIDE:
        other = pathlib.PurePath(name).with_suffix(suffix).name
        if name.endswith(".png") and (out_dir / other).exists():
            links.append(f' <a href="{html.escape(other, quote=True)}">{suffix[1:].upper()}</a>')
    return "".join(links)


def main(out_dir: pathlib.Path) -> None:
    # Written in strict mode: an example that leans on a silent fallback (an unknown name, arrays
    # of different lengths) is a broken example.
    core.set_strict(True)
    sys.path.insert(0, str(pathlib.Path(__file__).parent))
    out_dir.mkdir(parents=True, exist_ok=True)
    sections = []
    for heading, module_name in PAGES:
        start = time.perf_counter()
        module = importlib.import_module(module_name)
        entries = module.figures(out_dir)
        print(f"{heading}: {len(entries)} figure(s) in {time.perf_counter() - start:.1f} s")
        items = []
        for title, name in entries:
            link = html.escape(name, quote=True)
            if name.endswith((".png", ".gif")):
                body = f'<a href="{link}"><img src="{link}" alt="{html.escape(title, quote=True)}"></a>'
            else:
                body = f'<a href="{link}">{link}</a>'
            caption = html.escape(title) + beside_links(out_dir, name)
            items.append(f"<figure>{body}<figcaption>{caption}</figcaption></figure>")
        sections.append(f"<section><h2>{html.escape(heading)}</h2>{''.join(items)}</section>")
    page = (
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>kestrine-core gallery</title>"
        "<style>body{font-family:sans-serif;margin:2em;background:#fafafa}"
        "figure{display:inline-block;margin:1em;vertical-align:top}"
        "img{max-width:560px;border:1px solid #ccc;background:"
        "repeating-conic-gradient(#ddd 0 25%,#fff 0 50%) 0 0/16px 16px}</style></head><body>"
        "<h1>kestrine-core gallery</h1>" + "".join(sections) + "</body></html>"
    )
    (out_dir / "index.html").write_text(page, encoding="utf-8")
    print(f"wrote {out_dir / 'index.html'}")


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "out/gallery"))
