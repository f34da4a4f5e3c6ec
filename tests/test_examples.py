"""The gallery examples run as a reader runs them: examples/gallery.py writes the whole gallery,
every file of which decodes and is linked from its pages, and each page module run alone writes
what it wrote inside the gallery. (The Dask examples have their own tests, test_dask_figures.py and
test_dask_aggregate.py.)"""
import html.parser
import pathlib
import subprocess
import sys
import xml.etree.ElementTree as ET

import pypdf
import pytest
from PIL import Image, ImageSequence
from pypdf.generic import ContentStream

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples"
sys.path.insert(0, str(EXAMPLES))
import gallery  # noqa: E402

# The page modules in the order the index shows them; each also runs alone.
PAGES = [module for _, module in gallery.PAGES]


def run_example(script, out_dir):
    """Runs examples/<script> on `out_dir` from another folder, as `make demo` runs the gallery."""
    result = subprocess.run([sys.executable, str(EXAMPLES / script), str(out_dir)],
                            capture_output=True, text=True, timeout=600, cwd=out_dir.parent)
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.fixture(scope="module")
def gallery_dir(tmp_path_factory):
    out_dir = tmp_path_factory.mktemp("examples") / "gallery"
    run_example("gallery.py", out_dir)
    return out_dir


def written_files(folder):
    return sorted(path.relative_to(folder) for path in folder.rglob("*") if path.is_file())


class Links(html.parser.HTMLParser):
    """The href and src targets of an HTML page."""

    def __init__(self):
        super().__init__()
        self.targets = []

    def handle_starttag(self, tag, attrs):
        self.targets += [value for name, value in attrs if name in ("href", "src")]


def check_decodes(path):
    """Reads the figure `path` with a decoder of its format, all the way through."""
    if path.suffix in (".png", ".gif"):
        with Image.open(path) as image:
            assert image.format == path.suffix[1:].upper()
            for frame in ImageSequence.Iterator(image):
                frame.load()
    elif path.suffix == ".svg":
        assert ET.parse(path).getroot().tag == "{http://www.w3.org/2000/svg}svg"
    else:
        assert path.suffix == ".pdf"
        reader = pypdf.PdfReader(path, strict=True)
        [page] = reader.pages
        assert ContentStream(page.get_contents(), reader).operations


def test_every_file_of_the_gallery_decodes(gallery_dir):
    files = written_files(gallery_dir)
    assert {path.suffix for path in files} == {".png", ".gif", ".svg", ".pdf", ".html"}
    for path in files:
        if path.suffix == ".html":
            continue  # read for their links below
        try:
            check_decodes(gallery_dir / path)
        except Exception as error:
            raise AssertionError(f"{path} does not decode") from error


def test_the_gallery_pages_link_every_file_they_wrote_and_no_other(gallery_dir):
    linked = set()
    for page in gallery_dir.rglob("*.html"):
        links = Links()
        links.feed(page.read_text(encoding="utf-8"))
        assert links.targets, page
        linked |= {(page.parent / target).resolve() for target in links.targets}
    written = {(gallery_dir / path).resolve() for path in written_files(gallery_dir)}
    assert linked == written - {(gallery_dir / "index.html").resolve()}


def test_every_example_a_reader_runs_is_run_here():
    runnable = {path.stem for path in EXAMPLES.glob("*.py")
                if 'if __name__ == "__main__":' in path.read_text()}
    assert runnable == {"gallery", "dask_figures", "dask_aggregate", *PAGES}


@pytest.mark.parametrize("module", PAGES)
def test_a_page_run_alone_writes_what_it_wrote_in_the_gallery(gallery_dir, tmp_path, module):
    # Alone, a page runs without the pages before it: a setting one of them left behind, or
    # a page that leans on another's files, shows as a difference here.
    out_dir = tmp_path / "alone"
    run_example(f"{module}.py", out_dir)
    files = written_files(out_dir)
    assert files
    for path in files:
        assert (out_dir / path).read_bytes() == (gallery_dir / path).read_bytes(), path
