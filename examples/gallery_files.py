"""Writing one gallery figure: the PNG the index shows and, beside it under the same name, the
same scene in each vector format (gallery.py links every one it finds). The PDF is tagged, with
the figure's caption as its title and as the alternate text of the figure."""

import pathlib
import sys


def write_figure(out_dir, name, scene, dpi, title, **png_options):
    path = pathlib.Path(out_dir) / name
    path.write_bytes(scene.to_png(dpi=dpi, **png_options))
    path.with_suffix(".svg").write_text(scene.to_svg(dpi=dpi), encoding="utf-8")
    path.with_suffix(".pdf").write_bytes(scene.to_pdf(tagged=True, title=title, alt=title, dpi=dpi))


def write_pages(out_dir, pages, dpi):
    """Writes each page, (title, name, build) or (title, name, build, png_options), building its
    scene only when it is written; returns the (title, name) entries of the index."""
    out_dir = pathlib.Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    entries = []
    for title, name, build, *options in pages:
        write_figure(out_dir, name, build(), dpi, title, **(options[0] if options else {}))
        entries.append((title, name))
    return entries


def run_alone(figures):
    """Writes a gallery module's figures into the folder named on the command line."""
    target = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "out/gallery")
    for title, name in figures(target):
        print(f"{title}: {target / name}")
