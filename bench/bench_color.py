"""map_colors: its native pass against the list building that follows it; and the full
sRGB -> CAM16-UCS -> sRGB sweep of all 16,777,216 byte triples.

map_colors runs in three steps: argument conversion (one copy of the float64 array), the native
colouring pass (detached from the interpreter), and building the list of (r, g, b, a) tuples.
The steps cannot be timed apart from Python without a hook in the module, so they are separated
like this, all in one run on the same 10,000,000 values:
  - native pass: the program bench_color_native (built beside the module) times
    core::ColorMapper::map_all, the very function map_colors calls, over the same values;
  - conversion: for a contiguous float64 array it is one copy of the buffer into freshly
    allocated memory, which is exactly what numpy's copy() of the array does, so that is timed;
  - list building: the whole map_colors call minus the two above.
The sweep runs natively on all workers (33 million Python calls would take minutes).
"""
import pathlib
import subprocess
import sys

import numpy as np

import _kestrine_core as k
from timing import best_time

VALUES = 10_000_000
RUNS = 3
NATIVE = pathlib.Path(k.__file__).resolve().parent.parent / "native" / "bench_color_native"


def native(*args):
    if not NATIVE.exists():
        sys.exit(f"{NATIVE} is missing: build with make build first")
    out = subprocess.run([str(NATIVE), *args], check=True, capture_output=True, text=True).stdout
    return dict(line.split(" ", 1) for line in out.splitlines())


def main():
    # The same formula as bench_color_native: a slow sine over [-1.2, 1.2].
    values = 1.2 * np.sin(np.arange(VALUES, dtype=np.float64) * 0.001)
    lut = k.colormap_rgba_lut([(i, i, i) for i in range(256)], 1.0)

    total = best_time(lambda: k.map_colors(values, lut, -1.0, 1.0, "linear"), RUNS)
    conversion = best_time(values.copy, RUNS)
    mapped = native("map", str(VALUES))
    native_pass = float(mapped["map_seconds"])
    list_building = total - native_pass - conversion

    print(f"map_colors of {VALUES:,} float64 values (best of {RUNS}):")
    print(f"  whole call                   {total * 1e3:9.1f} ms")
    print(f"  native pass (ColorMapper)    {native_pass * 1e3:9.1f} ms"
          f"   (per run, CPU: {float(mapped['map_user_seconds']) * 1e3:.1f} ms user,"
          f" {float(mapped['map_system_seconds']) * 1e3:.1f} ms kernel page faults)")
    print(f"  argument conversion (copy)   {conversion * 1e3:9.1f} ms")
    print(f"  list building (remainder)    {list_building * 1e3:9.1f} ms")
    print(f"  list building / native pass  {list_building / native_pass:9.1f}x  (target >= 10x)")

    sweep = native("sweep")
    print(f"sRGB -> CAM16-UCS -> sRGB over {int(sweep['sweep_triples']):,} triples:")
    print(f"  time                         {float(sweep['sweep_seconds']):9.2f} s (all workers)")
    print(f"  triples not round-tripping   {int(sweep['sweep_mismatches']):9d}")
    print(f"  worst channel error          {int(sweep['sweep_worst_channel_error']):9d}")


if __name__ == "__main__":
    main()
