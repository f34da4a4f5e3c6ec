"""tools/repair-wheel's bundling rounds, with ldd and patchelf replaced by a table of which
library needs which, so that no wheel has to be built: the tool is loaded from its file."""
import importlib.machinery
import importlib.util
import pathlib

import pytest

TOOL = pathlib.Path(__file__).resolve().parent.parent / "tools" / "repair-wheel"
SYSTEM = pathlib.Path("/usr/lib/x86_64-linux-gnu")

# What the wheel's module and each system library need, as DT_NEEDED lists them.
NEEDS = {
    "module.so": ["libfontconfig.so.1", "libc.so.6"],
    "libfontconfig.so.1": ["libfreetype.so.6", "libexpat.so.1", "libc.so.6"],
    "libfreetype.so.6": ["libz.so.1"],
    "libexpat.so.1": [],
    "libz.so.1": [],
}


def load_tool():
    loader = importlib.machinery.SourceFileLoader("repair_wheel", str(TOOL))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


def fake_elf_layer(tool, monkeypatch, tree, stuck=(), unlisted=()):
    """Makes the tree hold module.so and every library bundled so far, each needing what NEEDS
    says. ldd finds a bundled library in the tree, any other in SYSTEM, and does not list those
    in `unlisted`; a library in `stuck` stays outside however often it is bundled."""
    bundled = []

    def system_libraries(elf):
        return {name: tree / name if name in bundled else SYSTEM / name
                for name in NEEDS[elf.name] if name not in unlisted}

    def bundle(_tree, _libs, name, _source):
        if name not in stuck:
            bundled.append(name)

    monkeypatch.setattr(tool, "elf_files", lambda _tree: [tree / "module.so"] +
                        [tree / name for name in bundled])
    monkeypatch.setattr(tool, "needs", lambda elf: NEEDS[elf.name])
    monkeypatch.setattr(tool, "system_libraries", system_libraries)
    monkeypatch.setattr(tool, "bundle", bundle)


def test_bundles_round_by_round_until_nothing_is_outside(tmp_path, monkeypatch):
    tool = load_tool()
    fake_elf_layer(tool, monkeypatch, tmp_path)
    sources = tool.bundle_all(tmp_path, tmp_path / "libs")
    assert sources == [SYSTEM / name for name in
                       ["libfontconfig.so.1", "libexpat.so.1", "libfreetype.so.6", "libz.so.1"]]


@pytest.mark.parametrize("stuck, unlisted, words", [
    (["libz.so.1"], [], ["rounds of bundling", "the last round bundled libz.so.1"]),
    ([], ["libexpat.so.1"], ["libfontconfig.so.1 needs libexpat.so.1, which `ldd",
                             "link libexpat.so.1 by its own soname"]),
])
def test_failures_end_in_one_line_naming_the_library(tmp_path, monkeypatch, stuck, unlisted,
                                                     words):
    tool = load_tool()
    fake_elf_layer(tool, monkeypatch, tmp_path, stuck, unlisted)
    with pytest.raises(SystemExit) as failure:
        tool.bundle_all(tmp_path, tmp_path / "libs")
    message = str(failure.value)
    assert message.startswith("repair-wheel: ") and "\n" not in message
    for word in words:
        assert word in message
