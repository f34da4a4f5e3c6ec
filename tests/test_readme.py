"""The examples of the README's "Using the module" and aggregation sections run as written."""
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


def test_readme_aggregation_example_runs():
    section = README.read_text().split("\n## Aggregation: big data to pictures\n", 1)[1]
    [code] = re.findall(r"```python\n(.*?)```", section.split("\n## ", 1)[0], re.S)
    names = {}
    exec(compile(code, str(README), "exec"), names)
    counts, scene = names["counts"], names["scene"]
    assert counts.shape == (600, 800) and 0.99e7 < counts.sum() <= 1e7
    pixels = decode_png(scene.to_png(transparent=True))
    assert pixels[..., 3].any() and not pixels[..., 3].all()  # the points, and empty corners
