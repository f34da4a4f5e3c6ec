"""The example of the README's "Using the module" section runs as written."""
import pathlib
import re

from pictures import decode_png

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"


def test_readme_example_runs(tmp_path, monkeypatch):
    section = README.read_text().split("\n## Using the module\n", 1)[1].split("\n## ", 1)[0]
    [code] = re.findall(r"```python\n(.*?)```", section, re.S)
    monkeypatch.chdir(tmp_path)
    exec(compile(code, str(README), "exec"), {})
    [png] = tmp_path.glob("*.png")
    pixels = decode_png(png.read_bytes())
    assert (pixels[..., :3] < 128).any() and (pixels[..., :3] == 255).any()
