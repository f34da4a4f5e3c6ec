"""Outside programs that draw our documents, for comparing them with our own PNG: poppler's
pdftoppm and mupdf's mutool for PDF, librsvg's rsvg-convert and headless Chromium for SVG. Each
returns the page as an (height, width, 3) integer array over white."""
import base64
import io
import re
import shutil
import subprocess
import tempfile

import numpy as np
import pytest
from PIL import Image

from font_config import renamed_font

# The Debian package of each outside program. tools/install-system-deps installs them all and CI
# runs it, so a missing program is a machine to fix, not a check to leave out.
PACKAGES = {"pdftoppm": "poppler-utils", "mutool": "mupdf-tools", "rsvg-convert": "librsvg2-bin",
            "chromium": "chromium"}


def outside_program(name):
    """The path of the outside program `name`; fails the test, naming its package, without it."""
    path = shutil.which(name)
    if path is None:
        pytest.fail(f"{name} is not installed: it comes with the Debian package {PACKAGES[name]} "
                    f"(tools/install-system-deps installs it)")
    return path


def run_tool(args, data, suffix=".pdf"):
    """Runs an outside tool on `data` written to a file; returns the finished process."""
    with tempfile.NamedTemporaryFile(suffix=suffix) as source:
        source.write(data)
        source.flush()
        return subprocess.run([*args, source.name], capture_output=True, timeout=120)


def rgb(png):
    return np.asarray(Image.open(io.BytesIO(png)).convert("RGB")).astype(int)


def pdftoppm(data, dpi):
    result = run_tool([outside_program("pdftoppm"), "-r", str(dpi), "-png", "-singlefile"], data)
    # With no output root pdftoppm writes the PNG to standard output.
    assert result.returncode == 0, result.stderr
    return rgb(result.stdout)


def mutool(data, dpi):
    with tempfile.TemporaryDirectory() as directory:
        out = f"{directory}/page.png"
        result = run_tool([outside_program("mutool"), "draw", "-q", "-r", str(dpi), "-c", "rgb",
                           "-o", out], data)
        assert result.returncode == 0, result.stderr
        with open(out, "rb") as page:
            return rgb(page.read())


def embedded_fonts(document):
    """{family: font bytes} of an SVG document's @font-face rules, in order."""
    rules = re.findall(r"@font-face \{ font-family: '(KestrineFont\d+)'; "
                       r"src: url\(data:font/(?:ttf|otf);base64,([A-Za-z0-9+/=]*)\); \}\n",
                       document)
    return {family: base64.b64decode(data, validate=True) for family, data in rules}


def rsvg_pixels(document, dpi, tmp_path):
    """`document` drawn by librsvg over white, with the embedded fonts installed under their
    KestrineFont names (librsvg does not read @font-face rules, but finds fonts through
    fontconfig)."""
    font_dir = tmp_path / "fonts"
    font_dir.mkdir(exist_ok=True)
    for family, data in embedded_fonts(document).items():
        (font_dir / f"{family}.ttf").write_bytes(
            renamed_font(io.BytesIO(data), family, "Regular", family))
    config = tmp_path / "fonts.conf"
    config.write_text(f'<?xml version="1.0"?>\n<fontconfig><dir>{font_dir}</dir>'
                      f"<cachedir>{tmp_path / 'cache'}</cachedir></fontconfig>\n")
    source = tmp_path / "figure.svg"
    source.write_text(document, encoding="utf-8")
    out = tmp_path / "figure.png"
    subprocess.run([outside_program("rsvg-convert"), "--dpi-x", str(dpi), "--dpi-y", str(dpi),
                    "--background-color", "white", "-o", str(out), str(source)], check=True,
                   timeout=120,
                   env={"FONTCONFIG_FILE": str(config), "HOME": str(tmp_path)})
    return np.asarray(Image.open(out).convert("RGB")).astype(int)


def chromium_pixels(document, dpi, size, tmp_path):
    """`document`, an SVG page of `size` (width, height) in points, drawn by headless Chromium
    over white: its CSS pixels are 1/96 in, so the device scale factor makes `dpi`."""
    source = tmp_path / "figure.svg"
    source.write_text(document, encoding="utf-8")
    out = tmp_path / "chromium.png"
    width, height = (round(points * 96 / 72) for points in size)
    # As root (CI containers) Chromium refuses to start without --no-sandbox. Glyph outlines
    # are drawn unhinted, as ours are: Chromium takes its hinting from fontconfig.
    config = tmp_path / "chromium-fonts.conf"
    config.write_text('<?xml version="1.0"?>\n<fontconfig><include>/etc/fonts/fonts.conf</include>'
                      '<match target="font"><edit name="hinting" mode="assign"><bool>false</bool>'
                      '</edit><edit name="hintstyle" mode="assign"><const>hintnone</const></edit>'
                      '</match></fontconfig>\n')
    result = subprocess.run(
        [outside_program("chromium"), "--headless", "--no-sandbox", "--disable-gpu",
         "--hide-scrollbars", f"--user-data-dir={tmp_path / 'profile'}",
         f"--window-size={width},{height}", f"--force-device-scale-factor={dpi / 96}",
         f"--screenshot={out}", source.as_uri()],
        capture_output=True, text=True, timeout=120,
        env={"HOME": str(tmp_path), "FONTCONFIG_FILE": str(config)})
    assert result.returncode == 0 and out.exists(), result.stderr[-2000:]
    return np.asarray(Image.open(out).convert("RGB")).astype(int)


def nearest_difference(ours, theirs):
    """Per pixel, the smallest largest-channel difference between our pixel and the other's
    pixels within one pixel of it: two rasterizers round edges and anti-alias glyphs a little
    differently, which this forgives, while a misplaced mark or a wrong colour stays."""
    height, width = ours.shape[:2]
    padded = np.pad(theirs, ((1, 1), (1, 1), (0, 0)), mode="edge")
    return np.min([np.abs(ours - padded[dy:dy + height, dx:dx + width]).max(axis=2)
                   for dy in range(3) for dx in range(3)], axis=0)
