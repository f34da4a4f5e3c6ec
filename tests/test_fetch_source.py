"""tools/fetch-source on a small archive of our own, served by a package index in a local
folder: a cached folder is reused only while it holds what was verified when it was fetched,
runs at once share the cache safely, and failures end in one line. Each run is a process of its
own, as CMake starts it, through a runner that swaps the pinned sources for the archive's."""
import hashlib
import io
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tarfile

import pytest

TOOL = pathlib.Path(__file__).resolve().parent.parent / "tools" / "fetch-source"

RUNNER = """\
import importlib.machinery
import importlib.util
import sys

loader = importlib.machinery.SourceFileLoader("fetch_source", {tool!r})
module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
loader.exec_module(module)
module.SOURCES = {{"demo": {entry!r}}}
# Runs started together start fetching together: each says it is ready, then waits for the word.
if sys.argv[1] == "--together":
    del sys.argv[1]
    print("ready", flush=True)
    sys.stdin.readline()
module.main()
"""

# What the archive holds below its top folder: lib/ is the kept subdirectory, COPYING is kept
# beside it, the rest is left out.
FILES = {"lib/a.c": b"int a;\n", "lib/sub/b.h": b"#define B 1\n", "COPYING": b"licence\n",
         "docs/skip.txt": b"not kept\n"}
KEPT = {"a.c": b"int a;\n", "sub/b.h": b"#define B 1\n", "COPYING": b"licence\n"}


def make_archive(path):
    with tarfile.open(path, "w:gz") as tar:
        for name, data in FILES.items():
            member = tarfile.TarInfo(f"demo_pkg-1.0/{name}")
            member.size = len(data)
            tar.addfile(member, io.BytesIO(data))
        link = tarfile.TarInfo("demo_pkg-1.0/lib/link.c")
        link.type = tarfile.SYMTYPE
        link.linkname = "a.c"
        tar.addfile(link)


class Tool:
    """tools/fetch-source pinned to the archive, with the cache and the index in tmp_path."""

    def __init__(self, tmp_path):
        self.index = tmp_path / "index"
        (self.index / "demo-pkg").mkdir(parents=True)
        (self.index / "files").mkdir()
        archive = self.index / "files" / "demo_pkg-1.0.tar.gz"
        make_archive(archive)
        self.digest = hashlib.sha256(archive.read_bytes()).hexdigest()
        (self.index / "demo-pkg" / "index.html").write_text(
            f'<a href="../files/{archive.name}#sha256={self.digest}">{archive.name}</a>\n')
        self.sources = tmp_path / "cache" / "kestrine" / "sources"
        self.folder = self.sources / "demo-1.0"
        self.runner = tmp_path / "runner.py"
        self.pin(("pypi", "demo-pkg", "1.0", self.digest, "lib", ("COPYING",)))
        self.env = {**os.environ, "XDG_CACHE_HOME": str(tmp_path / "cache"),
                    "KESTRINE_PACKAGE_INDEX": self.index.as_uri()}

    def pin(self, entry):
        self.runner.write_text(RUNNER.format(tool=str(TOOL), entry=entry))

    def start(self, *arguments):
        return subprocess.Popen([sys.executable, str(self.runner), *arguments], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

    def run(self, *arguments):
        process = self.start(*arguments)
        out, err = process.communicate()
        return process.returncode, out, err

    def fetch(self):
        """Fetches the source, which must succeed, and returns what was said on stderr."""
        status, out, err = self.run("demo")
        assert (status, out) == (0, f"{self.folder}\n"), err
        return err


@pytest.fixture
def tool(tmp_path):
    return Tool(tmp_path)


def contents(folder):
    """The files of `folder` but the manifest, and where its symlinks point."""
    found = {}
    for path in folder.rglob("*"):
        name = str(path.relative_to(folder))
        if path.is_symlink():
            found[name] = os.readlink(path)
        elif path.is_file() and name != ".complete":
            found[name] = path.read_bytes()
    return found


WHOLE = {**KEPT, "link.c": "a.c"}


def test_a_fetched_folder_is_reused_without_the_network(tool):
    tool.fetch()
    assert contents(tool.folder) == WHOLE
    shutil.rmtree(tool.index)
    assert tool.fetch() == ""
    assert tool.run("--verify", "demo") == (0, "", "")


def relink(folder):
    (folder / "link.c").unlink()
    (folder / "link.c").symlink_to("sub/b.h")


def keep_only_the_manifest(folder):
    for path in folder.iterdir():
        if path.is_dir() and not path.is_symlink():
            shutil.rmtree(path)
        elif path.name != ".complete":
            path.unlink()


def record_another_version(folder):
    manifest = json.loads((folder / ".complete").read_text())
    manifest["version"] = "0.9"
    (folder / ".complete").write_text(json.dumps(manifest))


@pytest.mark.parametrize("damage, fault", [
    (lambda folder: (folder / "sub" / "b.h").write_bytes(b"#define B 2\n"), "sub/b.h changed"),
    (lambda folder: (folder / "a.c").unlink(), "a.c missing"),
    (lambda folder: (folder / "sub" / "c.h").write_bytes(b""), "sub/c.h added"),
    (lambda folder: (folder / "sub" / "empty").mkdir(), "sub/empty added"),
    (relink, "link.c changed"),
    (keep_only_the_manifest, "COPYING missing"),
    (record_another_version, "version '0.9'"),
], ids=["edited", "deleted", "added", "added folder", "relinked", "manifest only",
        "another pin"])
def test_a_folder_unlike_what_was_verified_is_reported_and_fetched_again(tool, damage, fault):
    tool.fetch()
    damage(tool.folder)

    status, out, err = tool.run("--verify", "demo")
    assert (status, out) == (1, "")
    [line] = err.splitlines()
    assert line.startswith(f"fetch-source: {tool.folder} does not match what was verified")
    assert fault in line and "tools/fetch-source demo" in line

    said = tool.fetch().splitlines()[0]
    assert said.startswith(f"fetch-source: {tool.folder} does not match what was verified (")
    assert fault in said and said.endswith("; fetching it again")
    assert contents(tool.folder) == WHOLE
    assert tool.run("--verify", "demo") == (0, "", "")


def test_runs_at_once_on_an_empty_cache_share_one_whole_folder(tool):
    processes = [tool.start("--together", "demo") for _ in range(6)]
    for process in processes:
        assert process.stdout.readline() == "ready\n"
    for process in processes:
        process.stdin.write("go\n")
        process.stdin.flush()
    results = [(process.communicate(), process.returncode) for process in processes]
    assert all(status == 0 for _, status in results), results
    assert {out for (out, _), _ in results} == {f"{tool.folder}\n"}
    # The lock lets one run fetch; the others find its folder whole.
    assert sum(err.startswith("fetch-source: fetching ") for (_, err), _ in results) == 1
    assert tool.run("--verify", "demo") == (0, "", "")
    assert contents(tool.folder) == WHOLE
    # No scratch folder is left behind, only the lock.
    assert sorted(path.name for path in tool.sources.iterdir()) == ["demo-1.0", "demo-1.0.lock"]


def cache_is_a_file(tool):
    pathlib.Path(tool.env["XDG_CACHE_HOME"]).write_text("")


def sources_is_a_file(tool):
    tool.sources.parent.mkdir(parents=True)
    tool.sources.write_text("")


def index_unreachable(tool):
    tool.env["KESTRINE_PACKAGE_INDEX"] = "http://127.0.0.1:9/simple"


def another_archive_pinned(tool):
    tool.pin(("pypi", "demo-pkg", "1.0", "0" * 64, "lib", ()))


def subdirectory_absent(tool):
    tool.pin(("pypi", "demo-pkg", "1.0", tool.digest, "src", ()))


# Whether the download began, and was announced, before the failure.
@pytest.mark.parametrize("arrange, downloading, words", [
    (cache_is_a_file, False, "XDG_CACHE_HOME"),
    (sources_is_a_file, False, "XDG_CACHE_HOME"),
    (index_unreachable, False, "KESTRINE_PACKAGE_INDEX"),
    (another_archive_pinned, True, "expected 0000"),
    (subdirectory_absent, True, "holds no demo_pkg-1.0/src/"),
])
def test_a_failure_ends_in_one_line(tool, arrange, downloading, words):
    arrange(tool)
    status, out, err = tool.run("demo")
    assert (status, out) == (1, "")
    lines = err.splitlines()
    assert len(lines) == 1 + downloading, err
    assert all(line.startswith("fetch-source: ") for line in lines)
    assert words in lines[-1]
    assert not tool.folder.exists()
