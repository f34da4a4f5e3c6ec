"""Writing one gallery figure: the PNG the index shows and, beside it under the same name, the
same scene in each vector format (gallery.py links every one it finds). The PDF is tagged, with
the figure's caption as its title and as the alternate text of the figure."""

import pathlib


def write_figure(out_dir, name, scene, dpi, title, **png_options):
    path = pathlib.Path(out_dir) / name
    path.write_bytes(scene.to_png(dpi=dpi, **png_options))
    path.with_suffix(".svg").write_text(scene.to_svg(dpi=dpi), encoding="utf-8")
    path.with_suffix(".pdf").write_bytes(scene.to_pdf(tagged=True, title=title, alt=title, dpi=dpi))
