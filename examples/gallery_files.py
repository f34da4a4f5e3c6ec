"""Writing one gallery figure: the PNG the index shows and, beside it under the same name, the
same scene in each vector format (gallery.py links every one it finds)."""

import pathlib


def write_figure(out_dir, name, scene, dpi, **png_options):
    path = pathlib.Path(out_dir) / name
    path.write_bytes(scene.to_png(dpi=dpi, **png_options))
    path.with_suffix(".svg").write_text(scene.to_svg(dpi=dpi), encoding="utf-8")
