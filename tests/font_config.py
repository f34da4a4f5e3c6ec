"""Font configurations that the tests write themselves, and child interpreters that use them.

The host font database is built once per process, from the configuration named by
FONTCONFIG_FILE; so each configuration is tried in a fresh interpreter, which reports its
findings as one line of JSON.
"""
import io
import json
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import textwrap

from fontTools.ttLib import TTFont

FONTS = pathlib.Path(__file__).resolve().parent.parent / "fonts"


def renamed_font(source, family, subfamily, postscript_name):
    """The bytes of the font file `source` under another family, style and PostScript name."""
    font = TTFont(source)
    names = {1: family, 2: subfamily, 4: f"{family} {subfamily}", 6: postscript_name}
    for record in font["name"].names:
        if record.nameID in names:
            record.string = names[record.nameID]
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def damaged_font(data):
    """The font file `data` with the magic number of its 'head' table wiped. fontconfig still
    lists such a file; it opens as no face."""
    data = bytearray(data)
    (tables,) = struct.unpack_from(">H", data, 4)
    for record in range(12, 12 + 16 * tables, 16):
        if data[record:record + 4] == b"head":
            (offset,) = struct.unpack_from(">I", data, record + 8)
            struct.pack_into(">I", data, offset + 12, 0)
    return bytes(data)


def sparse_tail(size):
    """Grows a file to `size` bytes with a tail of zeros that takes no disk space."""
    return lambda path: os.truncate(path, size)


def replaced_by(make):
    def spoil(path):
        path.unlink()
        make(path)
    return spoil


# Ways a font file the font database listed turns into one that holds no face: each takes the
# file's path.
SPOILERS = {
    "damaged": lambda path: path.write_bytes(damaged_font(path.read_bytes())),
    "truncated": lambda path: os.truncate(path, 64),  # inside its table directory
    "emptied": lambda path: os.truncate(path, 0),
    "vanished": lambda path: path.unlink(),
    "FIFO": replaced_by(os.mkfifo),
    "directory": replaced_by(os.mkdir),
    "4 GiB": sparse_tail(2**32),  # one byte more than a face can be opened from
    "8 GiB": sparse_tail(8 * 2**30),
}


def swap(first, second):
    """Exchanges the contents of two files."""
    parked = first.with_name(first.name + ".swap")
    first.rename(parked)
    second.rename(first)
    parked.rename(second)


def write_fonts(directory, fonts):
    """Writes {file name: bytes, or the name of a file in fonts/ to copy} into `directory`."""
    directory.mkdir(parents=True, exist_ok=True)
    for name, content in fonts.items():
        if isinstance(content, bytes):
            (directory / name).write_bytes(content)
        else:
            shutil.copyfile(FONTS / content, directory / name)
    return directory


def write_config(root, fonts, include=None):
    """A fontconfig file naming one directory that holds `fonts` (see write_fonts), and with
    `include`, another configuration file whose fonts it lists too."""
    font_dir = write_fonts(root / "fonts", fonts)
    included = f'<include ignore_missing="yes">{include}</include>' if include else ""
    config = root / "fonts.conf"
    config.write_text(textwrap.dedent(f"""\
        <?xml version="1.0"?>
        <!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
        <fontconfig>
          <dir>{font_dir}</dir>
          <cachedir>{root / "cache"}</cachedir>
          {included}
        </fontconfig>
        """))
    return config


def run_with_config(config, code, env=None, timeout=120):
    """Runs `code` in a fresh interpreter under the font configuration file `config`; the code
    calls report(value) once, and that value comes back."""
    program = textwrap.dedent("""\
        import json, sys
        import _kestrine_core as core
        def report(value):
            print(json.dumps(value))
        """) + textwrap.dedent(code)
    child_env = dict(os.environ, FONTCONFIG_FILE=str(config), PYTHONPATH=os.pathsep.join(sys.path))
    child_env.update(env or {})
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                            timeout=timeout, env=child_env)
    assert result.returncode == 0, result.stderr[-4000:]
    return json.loads(result.stdout.strip().splitlines()[-1])
