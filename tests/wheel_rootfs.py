"""The built wheels in a minimal root file system, outside the default suite (`make wheel-rootfs`).

    tests/wheel_rootfs.py WHEEL...

Run it with the interpreter the wheels are for: `make wheel-rootfs` runs it once with each venv's
interpreter, on the wheel built from that venv.

For each wheel, debootstrap makes a root of Debian's minbase variant (the host's release, whose
C library the wheel's manylinux tag asks for; KESTRINE_ROOTFS_SUITE names another), the
interpreter that runs this script is copied in without its tests and packages, and a venv made
there receives the wheel alone. Inside the root, the installed module reads the font
configuration (there is none: text falls back to the embedded faces), draws text into a PNG, an
SVG and a PDF, and must map no shared object but the wheel's, the interpreter's and the
runtimes' (wheel_checks.py). minbase ships zlib, which the wheel bundles; it is taken out of the
root first, so that no library the wheel bundles is there to be found.

Needs root (debootstrap, chroot, and a /proc of its own inside the root by unshare), debootstrap
(tools/install-system-deps) and the Debian mirror of the machine's apt configuration, which
tools/fetch-source reads. The packages debootstrap fetches are kept in
~/.cache/kestrine/debootstrap.
"""
import importlib.machinery
import importlib.util
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from wheel_checks import LIBS_DIR, RENDER_AND_MAP, check_pages, foreign_objects

ROOT = pathlib.Path(__file__).resolve().parent.parent
CACHE = pathlib.Path(os.environ.get("XDG_CACHE_HOME", pathlib.Path.home() / ".cache")) / "kestrine"
# Where the interpreter, the venv and the pages live inside the root.
PYTHON_HOME = "/opt/python"
VENV = "/opt/venv"
PAGES = "/pages"
# Not part of an interpreter that runs the module: its tests, its static library and build
# files, the packages of the host's environment, caches.
LEFT_OUT = shutil.ignore_patterns("test", "config-*", "site-packages", "__pycache__", "idlelib",
                                  "tkinter", "turtledemo", "ensurepip")


def say(text):
    print(f"wheel-rootfs: {text}", flush=True)


def run(command, **kwargs):
    result = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                            **kwargs)
    if result.returncode != 0:
        raise SystemExit(f"wheel-rootfs: {' '.join(map(str, command))} failed:\n"
                         f"{(result.stdout + result.stderr)[-3000:]}")
    return result


def inside(root, *command):
    """Runs `command` in `root` with a /proc of its own and a bare environment."""
    tools = [shutil.which(name, path="/usr/sbin:/usr/bin:/sbin:/bin") for name in ("unshare",
                                                                                  "chroot")]
    return run([tools[0], "--fork", "--pid", f"--mount-proc={root / 'proc'}", tools[1], root,
                *command], env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})


def debian_mirror():
    loader = importlib.machinery.SourceFileLoader("fetch_source",
                                                  str(ROOT / "tools" / "fetch-source"))
    fetch_source = importlib.util.module_from_spec(
        importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(fetch_source)
    return fetch_source.debian_mirror()


def host_release():
    for line in pathlib.Path("/etc/os-release").read_text().splitlines():
        if line.startswith("VERSION_CODENAME="):
            return line.split("=", 1)[1].strip('"')
    raise SystemExit("wheel-rootfs: /etc/os-release names no release; set KESTRINE_ROOTFS_SUITE")


def make_root(root, suite):
    packages = CACHE / "debootstrap"
    packages.mkdir(parents=True, exist_ok=True)
    say(f"debootstrap --variant=minbase {suite} (about a minute)")
    run(["debootstrap", "--variant=minbase", f"--cache-dir={packages}", suite, root,
         debian_mirror()])


def take_out_bundled(root, wheel_libs):
    """Deletes from the root every library the wheel bundles a copy of, by the name it goes by
    before the repair renamed it (libz-HASH.so.1.2.13 stands for libz.so.*)."""
    stems = {path.name.split("-", 1)[0] for path in wheel_libs.iterdir()}
    removed = []
    for folder in ("usr/lib", "usr/local/lib"):
        for path in sorted((root / folder).rglob("*.so*")):
            if path.name.split(".so", 1)[0] in stems:
                path.unlink()
                removed.append(f"/{path.relative_to(root)}")
    return removed


def prove(wheel, scratch):
    root = scratch / "root"
    make_root(root, os.environ.get("KESTRINE_ROOTFS_SUITE") or host_release())
    python_name = f"python{sys.version_info.major}.{sys.version_info.minor}{sys.abiflags}"
    shutil.copytree(sys.base_prefix, root / PYTHON_HOME.lstrip("/"), symlinks=True,
                    ignore=LEFT_OUT)
    inside(root, f"{PYTHON_HOME}/bin/{python_name}", "-m", "venv", "--without-pip", VENV)
    site = inside(root, f"{VENV}/bin/python", "-c",
                  "import sysconfig; print(sysconfig.get_path('platlib'))").stdout.strip()
    run([sys.executable, "-m", "pip", "install", "-q", "--no-deps", "--no-index", "--target",
         root / site.lstrip("/"), wheel])
    removed = take_out_bundled(root, root / site.lstrip("/") / LIBS_DIR)
    say(f"took out of the root what the wheel bundles: {', '.join(removed) or 'nothing'}")
    (root / PAGES.lstrip("/")).mkdir()
    result = inside(root, f"{VENV}/bin/python", "-c",
                    f"import os\nos.chdir({PAGES!r})\n{RENDER_AND_MAP}")
    mapped, interpreter = json.loads(result.stdout.strip().splitlines()[-1])
    if result.stderr.strip():
        say(f"the module's process said: {result.stderr.strip()}")
    foreign = foreign_objects(mapped, site, interpreter, root)
    assert foreign == [], f"{wheel.name} maps {foreign} in the minimal root"
    check_pages(root / PAGES.lstrip("/"))
    shared = sorted(path for path in mapped if ".so" in path)
    say(f"{wheel.name}: imported, drew text into PNG, SVG and PDF; mapped:\n  "
        + "\n  ".join(shared))


def main():
    if os.geteuid() != 0:
        raise SystemExit("wheel-rootfs: needs root, for debootstrap and chroot")
    wheels = [pathlib.Path(name).resolve() for name in sys.argv[1:]]
    if not wheels:
        raise SystemExit("usage: wheel_rootfs.py WHEEL...")
    for wheel in wheels:
        with tempfile.TemporaryDirectory(prefix="kestrine-rootfs-") as scratch:
            prove(wheel, pathlib.Path(scratch))
    say("every wheel stands on its own in a minimal root")


if __name__ == "__main__":
    main()
