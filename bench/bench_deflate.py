"""Deflate: our compressor (zlib-ng) against the system zlib on the filtered bytes of real pages.

Each page is exported to PNG, and its IDAT stream is decompressed back into the filtered rows the
writer compressed. The native program bench_deflate (built beside the module) then compresses
those bytes with both libraries in the writer's 256 KiB slices, on one thread, best of several
runs in turns, and prints the speed and size of each page and of all of them.
"""
import pathlib
import subprocess
import sys
import tempfile
import zlib

import numpy as np

import _kestrine_core as core

NATIVE = pathlib.Path(core.__file__).resolve().parent.parent / "native" / "bench_deflate"
DPI = 200
BLUE = (31, 119, 180, 255)


def blank():
    return core.Scene(460.8, 345.6)  # 1280 x 960 px at 200 dpi


def heatmap():
    scene = core.Scene(720, 720)  # 2000 x 2000 px
    y, x = np.mgrid[0:2000, 0:2000] / 2000
    values = np.sin(6 * x) * np.cos(9 * y) + 0.3 * np.random.default_rng(1).normal(size=x.shape)
    lut = core.colormap_rgba_lut(core.colormap_table("viridis"), 1.0)
    scene.add_colormapped_image(values.ravel(), 2000, 2000, -1.5, 1.5, lut, True, 0, 0, 720, 720)
    return scene


def scatter():
    rng = np.random.default_rng(2)
    scene = core.Scene(460.8, 345.6)
    xs, ys = rng.uniform(10, 450, 100_000), rng.uniform(10, 335, 100_000)
    lut = core.colormap_rgba_lut(core.colormap_table("plasma"), 0.8)
    colors = core.map_colors(rng.uniform(0, 1, 100_000), lut, 0, 1, "linear")
    scene.add_markers_xform_colored(xs, ys, 1, 0, 1, 0, "o", 4, colors)
    return scene


def line():
    rng = np.random.default_rng(3)
    scene = core.Scene(460.8, 345.6)
    ys = np.cumsum(rng.normal(size=1_000_000))
    lo, hi = ys.min(), ys.max()
    scene.add_line_xform(np.linspace(0, 1, ys.size), ys, 440, 10, -325 / (hi - lo),
                         335 + 325 * lo / (hi - lo), BLUE, stroke_width=0.8)
    return scene


def paths():
    rng = np.random.default_rng(4)
    scene = core.Scene(640, 480)
    for k in range(3000):
        points = np.cumsum(rng.normal(0, 20, (12, 2)), axis=0) + rng.uniform(0, 600, 2)
        scene.add_path([tuple(p) for p in points], stroke_color=(20, 20, 20, 255),
                       stroke_width=1.0, close=k % 2 == 0,
                       fill_color=(k % 256, 100, 255 - k % 256, 200) if k % 2 == 0 else None)
    return scene


def labels():
    scene = core.Scene(640, 480)
    for k in range(60):
        scene.add_text(20 + 300 * (k % 2), 20 + 15 * (k // 2), f"tick label {k * 0.25:.2f}", 9)
    for k in range(12):
        scene.add_math(40 + 280 * (k % 2), 260 + 35 * (k // 2),
                       rf"$\alpha_{k} = \frac{{\sqrt{{x^{k}}}}}{{1 + e^{{-t}}}}$", 14)
    return scene


PAGES = {"blank": blank, "heatmap 2000x2000": heatmap, "scatter 100k": scatter,
         "1M-point line": line, "3000 paths": paths, "text and math": labels}


def idat_stream(png):
    """The zlib stream of a PNG file: its IDAT chunks' data, joined."""
    stream, pos = bytearray(), 8
    while pos < len(png):
        length = int.from_bytes(png[pos:pos + 4], "big")
        if png[pos + 4:pos + 8] == b"IDAT":
            stream += png[pos + 8:pos + 8 + length]
        pos += 12 + length
    return bytes(stream)


def filtered_bytes(scene):
    """The filtered rows the PNG writer compressed for `scene` at DPI."""
    return zlib.decompress(idat_stream(scene.to_png(dpi=DPI)))


def main():
    core.set_sans_serif(["No Such Family"])  # the embedded faces, the same on every machine
    with tempfile.TemporaryDirectory() as folder:
        args = []
        for name, build in PAGES.items():
            path = pathlib.Path(folder) / f"{len(args)}.bin"
            path.write_bytes(filtered_bytes(build()))
            args.append(f"{name}={path}")
        sys.stdout.flush()
        subprocess.run([str(NATIVE), *args], check=True)


if __name__ == "__main__":
    main()
